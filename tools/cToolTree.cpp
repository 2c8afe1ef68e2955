/*
 * Forwards the tool's operations on one tree to the index API and turns each returned status into
 * a bool, a message and a remembered failure code. Create and Open first close the tree held
 * before, then Take stores the new index with its path, cache geometry and bit widths. Those
 * widths drive the encoding of points into bytes, so point operations need an open tree. Close and
 * Rollback both end in Release, which forgets the index whatever the outcome.
 */
#include "cToolTree.h"

#include <algorithm>
#include <cstdio>
#include <memory>


namespace {

// Frees the options on each way out of Create and Open, early returns included.
typedef std::unique_ptr<kv_options, decltype(&kv_options_free)> tOptions;

// Options with the tool's cache geometry as given; null when memory runs out.
tOptions CacheOptions(const cCacheGeometry& cache) {
  tOptions options(kv_options_new(), kv_options_free);
  kv_options_set_cache_rows(options.get(), static_cast<uint32_t>(cache.mRows), cache.mNodesPerRow);
  return options;
}

// `values` is the vector that Range passes through Visit as the context; the point's bytes are not
// needed there.
int AppendValue(void* values, const uint8_t*, int32_t value) {
  static_cast<std::vector<int32_t>*>(values)->push_back(value);
  return 0;
}

}  // namespace

cToolTree::~cToolTree() { Close(); }

bool cToolTree::Take(kv_status* status, kv_index* index, const std::string& path, const cCacheGeometry& cache,
                     std::string& error) {
  // On failure the members stay as Release left them: no index, no path and no widths.
  if (!Succeeded(status, error)) return false;
  mIndex = index;
  mPath = path;
  mCache = cache;
  // Appending is right only because Create and Open call Close first, which empties mBits.
  for (uint32_t i = 0; i < kv_dimension(mIndex); i++) mBits.push_back(kv_bits(mIndex, i));
  return true;
}

bool cToolTree::Create(const std::string& path, const std::vector<uint32_t>& bits, const cNodeSizing& sizing,
                       const cCacheGeometry& cache, bool overwrite, std::string& error) {
  // A failure to close the previous tree does not stop the new one, and its message is dropped.
  Close();
  uint32_t pointBytes = 0;
  // Each coordinate takes whole bytes, so a width of 12 bits counts as 2.
  for (uint32_t width : bits) pointBytes += (width + 7) / 8;
  // An inner capacity of n is the node size of n items (two corners each) with their links and the item
  // count word.
  const uint64_t nodeSize = sizing.mInnerCapacity != 0 ? sizing.mInnerCapacity * (2ULL * pointBytes + 4) + 4
                                                        : sizing.mNodeSize;
  if (nodeSize > INT32_MAX) {
    return Fail(KV_INVALID_ARGUMENT, "a node of " + std::to_string(nodeSize) + " bytes is too large", error);
  }
  const tOptions options = CacheOptions(cache);
  if (options == nullptr) return Fail(KV_NO_MEMORY, path + ": out of memory", error);
  kv_options_set_node_size(options.get(), static_cast<uint32_t>(nodeSize));
  kv_options_set_overwrite(options.get(), overwrite ? 1 : 0);
  kv_index* index = nullptr;
  kv_status* status = kv_create(path.c_str(), static_cast<uint32_t>(bits.size()), bits.data(), options.get(), &index);
  return Take(status, index, path, cache, error);
}

bool cToolTree::Open(const std::string& path, bool readOnly, const cCacheGeometry& cache, std::string& error) {
  Close();
  const tOptions options = CacheOptions(cache);
  if (options == nullptr) return Fail(KV_NO_MEMORY, path + ": out of memory", error);
  kv_options_set_read_only(options.get(), readOnly ? 1 : 0);
  kv_options_set_busy_timeout(options.get(), mBusyTimeout);
  // The mapping size is handed over for read-only opens alone, whatever SetMapBytes was given.
  if (readOnly) kv_options_set_map_bytes(options.get(), mMapBytes);
  kv_index* index = nullptr;
  kv_status* status = kv_open(path.c_str(), options.get(), &index);
  // What the open found beside the file (a rollback, a journal set aside) is for the user, not the output.
  if (status == nullptr && *kv_journal_note(index) != '\0') {
    std::fprintf(stderr, "kelvara: %s: %s\n", path.c_str(), kv_journal_note(index));
  }
  return Take(status, index, path, cache, error);
}

// The argument is evaluated before Release runs, so kv_close still gets the index that Release
// then clears.
bool cToolTree::Close(std::string& error) { return Release(kv_close(mIndex), error); }

bool cToolTree::Close() {
  std::string ignored;
  // The message is lost, but a failure still updates the code behind GetFailureExit.
  return Close(ignored);
}

bool cToolTree::Flush(std::string& error) { return Succeeded(kv_flush(mIndex), error); }

bool cToolTree::Rollback(std::string& error) { return Release(kv_rollback(mIndex), error); }

bool cToolTree::Release(kv_status* status, std::string& error) {
  // Cleared even when `status` reports a failure, so the destructor does not pass the same index
  // to kv_close again.
  mIndex = nullptr;
  mBits.clear();
  mPath.clear();
  return Succeeded(status, error);
}

bool cToolTree::Fail(kv_code code, const std::string& message, std::string& error) {
  mFailure = code;
  // Reset so that an earlier create that met an existing file does not keep FailedOnExistingFile
  // true.
  mFailureSystemError = 0;
  error = message;
  return false;
}

bool cToolTree::Succeeded(kv_status* status, std::string& error) {
  // A success leaves the remembered failure alone, so GetFailureExit still tells of the last call
  // that failed.
  if (status == nullptr) return true;
  error = kv_status_message(status);
  mFailure = kv_status_code(status);
  mFailureSystemError = kv_status_system_error(status);
  // Freed last, after the message, the code and the system error have been read from it.
  kv_status_free(status);
  return false;
}

int cToolTree::ExitCodeOf(kv_code code) {
  switch (code) {
    case KV_OK: return EXIT_OK;
    case KV_INVALID_ARGUMENT: return EXIT_BAD_INPUT;
    case KV_CORRUPTION: return EXIT_DAMAGED;
    default: return EXIT_IO;  // read-only, busy, I/O, memory, an unknown commit
  }
}

void cToolTree::AppendBytes(const tPoint& point, std::vector<uint8_t>& bytes) const {
  // Does not clear `bytes`, so a caller can pack many points one behind the other.
  AppendPointBytes(point, mBits, bytes);
}

const uint8_t* cToolTree::Encode(const tPoint& point, std::vector<uint8_t>& bytes) const {
  bytes.clear();
  AppendBytes(point, bytes);
  // The pointer leads into `bytes` and holds only until that buffer changes. Calls with two
  // corners therefore use mLow and mHigh; with one buffer, the second corner would overwrite the
  // first.
  return bytes.data();
}

bool cToolTree::Insert(const tPoint& point, int32_t value, std::string& error) {
  return Succeeded(kv_insert_bytes(mIndex, Encode(point, mLow), value), error);
}

bool cToolTree::Find(const tPoint& point, std::vector<int32_t>& values, std::string& error) {
  // A point is the box whose two corners are the same.
  return Range(point, point, values, error);
}

kv_status* cToolTree::Nearest(const tPoint& point, const kv_nearest_options* options, kv_results** results) {
  // Bypasses Succeeded: the caller has to release the status, and the remembered failure does not
  // change. ExitCodeOf gives the exit status for its code.
  return kv_nearest_bytes(mIndex, Encode(point, mLow), options, results);
}

bool cToolTree::Range(const tPoint& low, const tPoint& high, std::vector<int32_t>& values, std::string& error) {
  // Cleared up front, so that after a failure `values` holds just what this query delivered.
  values.clear();
  uint64_t found = 0;
  return Visit(low, high, AppendValue, &values, found, error);
}

bool cToolTree::Visit(const tPoint& low, const tPoint& high, kv_byte_visitor visitor, void* context, uint64_t& found,
                      std::string& error) {
  return Succeeded(kv_query_bytes(mIndex, Encode(low, mLow), Encode(high, mHigh), 0, visitor, context, &found), error);
}

bool cToolTree::Delete(const tPoint& point, int32_t value, uint64_t& removed, std::string& error) {
  return Succeeded(kv_delete_bytes(mIndex, Encode(point, mLow), value, &removed), error);
}

bool cToolTree::DeleteBox(const tPoint& low, const tPoint& high, uint64_t& removed, std::string& error) {
  return Succeeded(kv_delete_box_bytes(mIndex, Encode(low, mLow), Encode(high, mHigh), &removed), error);
}

bool cToolTree::Walk(uint32_t levels, bool withPoints, kv_node_visitor visitor, void* context, std::string& error) {
  return Succeeded(kv_walk(mIndex, levels, withPoints ? 1 : 0, visitor, context), error);
}

bool cToolTree::Bounds(tPoint& low, tPoint& high, bool& empty, std::string& error) {
  std::vector<uint8_t> lowBytes(kv_point_bytes(mIndex)), highBytes(kv_point_bytes(mIndex));
  int isEmpty = 1;
  if (!Succeeded(kv_bounds_bytes(mIndex, lowBytes.data(), highBytes.data(), &isEmpty), error)) return false;
  empty = isEmpty != 0;
  // Both corners are assigned for an empty tree as well, so callers must look at `empty` before
  // using them.
  low = PointFromBytes(lowBytes.data(), mBits);
  high = PointFromBytes(highBytes.data(), mBits);
  return true;
}

bool cToolTree::Check(std::vector<std::string>& problems, std::string& error) {
  problems.clear();
  if (Succeeded(kv_check(mIndex), error)) return true;
  // Only corruption means that the check ran and found problems; for other codes `error` keeps the
  // reason and `problems` stays empty.
  if (mFailure != KV_CORRUPTION) return false;
  // For "a\nb" the rounds take "a" from 0 and "b" from 2, then start is 4 and exceeds the size of
  // 3. As the bound is inclusive, even an empty message yields one entry, so damage never comes
  // back without a problem.
  for (size_t start = 0; start <= error.size();) {  // one problem a line
    const size_t end = std::min(error.find('\n', start), error.size());
    problems.push_back(error.substr(start, end - start));
    start = end + 1;
  }
  // An empty `error` is how callers tell a damaged tree from a check that failed; mFailure still
  // says corruption.
  error.clear();
  return false;
}
