/*
 * Presents one open index as a Python tree. Operations on the tree convert their Python arguments
 * into plain buffers, pass Run a lambda that makes the index calls, and build Python objects only
 * afterwards. Lambdas hand back a status, with null for no error, and deliver results through
 * captured variables. The form of the points follows from mPoints, so each call on points comes in
 * a word and a byte version. Closing sets mIndex to null under the exclusive lock.
 */
#include "cTree.h"

#include <pybind11/stl.h>

#include <mutex>
#include <utility>

#include "Arguments.h"
#include "Errors.h"
#include "Values.h"
#include "cOwnedOptions.h"
#include "cOwnedResults.h"
#include "cResultCollector.h"

namespace py = pybind11;

namespace {

// The widths come from the index itself, so an opened file needs no description of its space from
// the caller.
std::vector<uint32_t> BitsOf(kv_index* index) {
  std::vector<uint32_t> bits(kv_dimension(index));
  for (uint32_t i = 0; i < bits.size(); ++i) bits[i] = kv_bits(index, i);
  return bits;
}

}  // namespace

// BitsOf reads the parameter rather than mIndex, so it does not depend on the order in which the
// members are declared. The index must be open already.
cTree::cTree(kv_index* index, std::string path) : mIndex(index), mPath(std::move(path)), mPoints(BitsOf(index)) {}

cTree::~cTree() {
  // Released before waiting for the lock and, as destruction runs in reverse, taken back after the
  // lock is dropped.
  py::gil_scoped_release release;
  std::unique_lock<std::shared_mutex> lock(mLock);
  // A destructor cannot raise, so the status of a failed close is freed unread; callers who need
  // to know of a failure call Close.
  if (mIndex != nullptr) kv_status_free(kv_close(mIndex));
}

std::unique_ptr<cTree> cTree::Create(py::handle path, py::handle bits, py::handle nodeSize, py::handle cacheBytes,
                                     bool overwrite) {
  const std::string file = ReadPath(path);
  const std::vector<uint32_t> widths = ReadBits(bits);
  cOwnedOptions options;
  kv_options_set_node_size(options.Get(), static_cast<uint32_t>(ReadCount(nodeSize, "node_size", UINT32_MAX)));
  kv_options_set_cache_bytes(options.Get(), ReadCount(cacheBytes, "cache_bytes", kLargestCacheBytes));
  kv_options_set_overwrite(options.Get(), overwrite);
  kv_index* index = nullptr;
  kv_status* status;
  {
    // File work runs without the GIL, on values already converted from Python. Check comes after
    // the block because it may raise.
    py::gil_scoped_release release;
    status = kv_create(file.c_str(), static_cast<uint32_t>(widths.size()), widths.data(), options.Get(), &index);
  }
  Check(status, file);
  return std::unique_ptr<cTree>(new cTree(index, file));
}

// Both conflicts with a writable tree are found before the index API sees the file. Zero map_bytes
// asks for no view and so is accepted for a writable tree as well.
std::unique_ptr<cTree> cTree::Open(py::handle path, bool readOnly, py::handle cacheBytes, py::handle threads,
                                   bool readersOnly, py::handle mapBytes) {
  const std::string file = ReadPath(path);
  if (readersOnly && !readOnly) {
    throw py::value_error("readers_only: only a read-only tree keeps writers out (pass readonly=True as well)");
  }
  const uint64_t viewed = ReadCount(mapBytes, "map_bytes", UINT64_MAX);
  if (viewed != 0 && !readOnly) {
    throw py::value_error("map_bytes: only a read-only tree reads through a view of its file (pass readonly=True as well)");
  }
  cOwnedOptions options;
  kv_options_set_cache_bytes(options.Get(), ReadCount(cacheBytes, "cache_bytes", kLargestCacheBytes));
  kv_options_set_read_only(options.Get(), readOnly);
  kv_options_set_batch_threads(options.Get(), ReadThreads(threads));
  kv_options_set_readers_only(options.Get(), readersOnly ? 1 : 0);
  kv_options_set_map_bytes(options.Get(), viewed);
  kv_index* index = nullptr;
  kv_status* status;
  {
    py::gil_scoped_release release;
    status = kv_open(file.c_str(), options.Get(), &index);
  }
  Check(status, file);
  return std::unique_ptr<cTree>(new cTree(index, file));
}

uint64_t cTree::Size() {
  uint64_t count = 0;
  Run([&](kv_index* index) {
    count = kv_count(index);
    // Reading the count yields no status, so the lambda reports success with null and the number
    // travels through the capture.
    return nullptr;
  });
  return count;
}

bool cTree::ReadOnly() {
  bool readOnly = false;
  Run([&](kv_index* index) {
    readOnly = kv_is_read_only(index) != 0;
    return nullptr;
  });
  return readOnly;
}

bool cTree::Closed() {
  std::shared_lock<std::shared_mutex> lock(mLock);
  return mIndex == nullptr;
}

// The lambda fills plain variables only; the dict is a Python object and is built once Run has
// returned. The dimensions and widths come from the converter, not from the index.
py::dict cTree::Stats() {
  uint64_t count = 0;
  uint32_t height = 0, nodeSize = 0, inner = 0, leaf = 0, pointBytes = 0;
  bool readOnly = false;
  Run([&](kv_index* index) {
    count = kv_count(index);
    height = kv_height(index);
    nodeSize = kv_node_size(index);
    inner = kv_inner_capacity(index);
    leaf = kv_leaf_capacity(index);
    pointBytes = kv_point_bytes(index);
    readOnly = kv_is_read_only(index) != 0;
    return nullptr;
  });
  py::dict stats;
  stats["points"] = count;
  stats["height"] = height;
  stats["dims"] = Dims();
  stats["bits"] = Bits();
  stats["node_size"] = nodeSize;
  stats["inner_capacity"] = inner;
  stats["leaf_capacity"] = leaf;
  stats["point_bytes"] = pointBytes;
  stats["readonly"] = readOnly;
  return stats;
}

// Buffers for both forms are made, but only the pair matching the space is filled and read. An
// empty tree has no corners and gives None; otherwise the result is a tuple of the low and high
// corner, each of shape (d,).
py::object cTree::Bounds() {
  std::vector<uint64_t> lowWords(Dims()), highWords(Dims());
  std::vector<uint8_t> lowBytes(mPoints.PointBytes()), highBytes(mPoints.PointBytes());
  int empty = 1;
  Run([&](kv_index* index) {
    return mPoints.IsWide() ? kv_bounds_bytes(index, lowBytes.data(), highBytes.data(), &empty)
                            : kv_bounds(index, lowWords.data(), highWords.data(), &empty);
  });
  if (empty != 0) return py::none();
  if (mPoints.IsWide()) {
    return py::make_tuple(mPoints.WriteBytes(lowBytes.data(), 1, true), mPoints.WriteBytes(highBytes.data(), 1, true));
  }
  return py::make_tuple(mPoints.WriteWords(lowWords.data(), 1, true), mPoints.WriteWords(highWords.data(), 1, true));
}

void cTree::Insert(py::handle points, py::handle values) {
  const cPointBuffer given = mPoints.Read(points, "points");
  const std::vector<int32_t> numbers = ReadValues(values, given.mCount, "values");
  const bool wide = mPoints.IsWide();
  Run([&](kv_index* index) {
    // One point takes the single insert. Zero points go to the batch call with the larger counts,
    // since numbers[0] may only be read when there is a value.
    if (given.mCount == 1) {
      return wide ? kv_insert_bytes(index, given.mBytes.data(), numbers[0])
                  : kv_insert(index, given.mWords.data(), numbers[0]);
    }
    return wide ? kv_insert_batch_bytes(index, given.mCount, given.mBytes.data(), numbers.data(), nullptr)
                : kv_insert_batch(index, given.mCount, given.mWords.data(), numbers.data(), nullptr);
  });
}

// The number of points is taken from mValues, as the visitor adds one value per hit. With
// withPoints, the collector's mPointLength must have been set before the query, or the writers
// would read from an empty vector.
py::object cTree::Answer(const cResultCollector& collected, bool withPoints) const {
  py::array_t<int32_t> values = WriteValues(collected.mValues.data(), collected.mValues.size());
  if (!withPoints) return std::move(values);
  py::object points = mPoints.IsWide() ? mPoints.WriteBytes(collected.mBytes.data(), collected.mValues.size(), false)
                                       : mPoints.WriteWords(collected.mWords.data(), collected.mValues.size(), false);
  return py::make_tuple(points, values);
}

py::array_t<int32_t> cTree::Find(py::handle point) {
  const cPointBuffer at = mPoints.Read(point, "point", true);
  // mPointLength stays 0, so the visitor keeps the values alone; the caller already has the point.
  cResultCollector collected;
  Run([&](kv_index* index) {
    return mPoints.IsWide() ? kv_find_bytes(index, at.mBytes.data(), 0, &cResultCollector::Bytes, &collected, nullptr)
                            : kv_find(index, at.mWords.data(), 0, &cResultCollector::Words, &collected, nullptr);
  });
  return WriteValues(collected.mValues.data(), collected.mValues.size());
}

py::object cTree::Query(py::handle low, py::handle high, bool withPoints) {
  const cPointBuffer from = mPoints.Read(low, "low", true);
  const cPointBuffer to = mPoints.Read(high, "high", true);
  cResultCollector collected;
  // The length is counted in elements of the form in use: two dimensions of 10 and 20 bits make 2
  // words, while 80 and 10 bits make 10 + 2 = 12 bytes.
  if (withPoints) collected.mPointLength = mPoints.IsWide() ? mPoints.PointBytes() : Dims();
  Run([&](kv_index* index) {
    return mPoints.IsWide() ? kv_query_bytes(index, from.mBytes.data(), to.mBytes.data(), 0,
                                             &cResultCollector::Bytes, &collected, nullptr)
                            : kv_query(index, from.mWords.data(), to.mWords.data(), 0, &cResultCollector::Words,
                                       &collected, nullptr);
  });
  return Answer(collected, withPoints);
}

// Passes no visitor and takes just the total through `found`, so counting a large box stores none
// of its points.
uint64_t cTree::Count(py::handle low, py::handle high) {
  const cPointBuffer from = mPoints.Read(low, "low", true);
  const cPointBuffer to = mPoints.Read(high, "high", true);
  uint64_t found = 0;
  Run([&](kv_index* index) {
    return mPoints.IsWide() ? kv_query_bytes(index, from.mBytes.data(), to.mBytes.data(), 0, nullptr, nullptr, &found)
                            : kv_query(index, from.mWords.data(), to.mWords.data(), 0, nullptr, nullptr, &found);
  });
  return found;
}

py::tuple cTree::QueryMany(py::handle lows, py::handle highs, bool withPoints) {
  const cPointBuffer from = mPoints.Read(lows, "lows");
  const cPointBuffer to = mPoints.Read(highs, "highs");
  // The batch call is given one count for both arrays, so a shorter `highs` would be read past its
  // end. A lone corner of shape (d,) counts as one, so a single box works here too.
  if (from.mCount != to.mCount) {
    throw py::value_error("highs: " + std::to_string(to.mCount) + " corners for " + std::to_string(from.mCount) +
                          " low corners");
  }
  // Owned before the call: a batch that met damage hands back its results with the failure.
  cOwnedResults results;
  Run([&](kv_index* index) {
    return mPoints.IsWide()
               ? kv_query_batch_bytes(index, from.mCount, from.mBytes.data(), to.mBytes.data(), 0, results.Slot())
               : kv_query_batch(index, from.mCount, from.mWords.data(), to.mWords.data(), 0, results.Slot());
  });
  if (!withPoints) return py::make_tuple(results.Values(), results.Offsets());
  return py::make_tuple(results.Points(mPoints), results.Values(), results.Offsets());
}

// Gives one string per problem, and an empty list when the check finds none.
py::list cTree::CheckTree() {
  kv_status* status = nullptr;
  Run([&](kv_index* index) {
    status = kv_check(index);
    // Problems are the answer; any other failure is raised.
    return kv_status_code(status) == KV_CORRUPTION ? nullptr : std::exchange(status, nullptr);
  });
  py::list problems;
  if (status == nullptr) return problems;
  // Copied into a string, because the status is freed before the text is split.
  const std::string listed = kv_status_message(status);
  kv_status_free(status);
  for (size_t from = 0; from <= listed.size();) {
    // The last line has no newline after it, so find's npos is cut to the length. For "a\nb" the
    // pieces are 0 to 1 and 2 to 3; then from is 4, past the size of 3, and the loop ends.
    const size_t end = std::min(listed.find('\n', from), listed.size());
    problems.append(listed.substr(from, end - from));
    from = end + 1;
  }
  return problems;
}

void cTree::Flush() {
  Run([](kv_index* index) { return kv_flush(index); });
}

// Waits for the exclusive lock, so holders of the shared lock finish first. Unlike the destructor,
// it raises when the close fails.
void cTree::Close() {
  kv_status* status = nullptr;
  {
    py::gil_scoped_release release;
    std::unique_lock<std::shared_mutex> lock(mLock);
    kv_index* index = mIndex;
    // Cleared before the close is tried, so the tree counts as closed even if that fails, and the
    // destructor does not close the index again.
    mIndex = nullptr;
    status = kv_close(index);
  }
  Check(status, mPath);
}

std::string cTree::Repr() {
  std::string bits;
  for (uint32_t width : Bits()) bits += (bits.empty() ? "" : ", ") + std::to_string(width);
  // Asked first because the size and the read-only flag below are read from the open index, while
  // the path and widths are held by this object. An open tree reads like <kelvara.Tree 'a'
  // bits=[10, 20], 5 points, read-only>.
  if (Closed()) return "<kelvara.Tree '" + mPath + "' bits=[" + bits + "], closed>";
  return "<kelvara.Tree '" + mPath + "' bits=[" + bits + "], " + std::to_string(Size()) + " points" +
         (ReadOnly() ? ", read-only>" : ">");
}
