#include "cToolTree.h"

#include <cstdio>
#include <memory>

#include "api/cIndex.h"
#include "header/cRTreeHeader.h"
#include "tree/cRTree.h"

namespace {

typedef std::unique_ptr<kv_options, decltype(&kv_options_free)> tOptions;

// Options with the tool's cache geometry as given; null when memory runs out.
tOptions CacheOptions(const cCacheGeometry& cache) {
  tOptions options(kv_options_new(), kv_options_free);
  kv_options_set_cache_rows(options.get(), static_cast<uint32_t>(cache.mRows), cache.mNodesPerRow);
  return options;
}

int AppendValue(void* values, const uint8_t*, int32_t value) {
  static_cast<std::vector<int32_t>*>(values)->push_back(value);
  return 0;
}

}  // namespace

cToolTree::~cToolTree() { Close(); }

bool cToolTree::Take(kv_status* status, kv_index* index, const std::string& path, std::string& error) {
  if (!Succeeded(status, error)) return false;
  mIndex = index;
  mPath = path;
  for (uint32_t i = 0; i < kv_dimension(mIndex); i++) mBits.push_back(kv_bits(mIndex, i));
  return true;
}

bool cToolTree::Create(const std::string& path, const std::vector<uint32_t>& bits, const cNodeSizing& sizing,
                       const cCacheGeometry& cache, std::string& error) {
  Close();
  uint32_t pointBytes = 0;
  for (uint32_t width : bits) pointBytes += (width + 7) / 8;
  // An inner capacity of n is the node size of n items (two corners each) with their links and the item
  // count word.
  const uint64_t nodeSize = sizing.mInnerCapacity != 0 ? sizing.mInnerCapacity * (2ULL * pointBytes + 4) + 4
                                                        : sizing.mNodeSize;
  if (nodeSize > INT32_MAX) {
    error = "a node of " + std::to_string(nodeSize) + " bytes is too large";
    return false;
  }
  const tOptions options = CacheOptions(cache);
  if (options == nullptr) return Take(cStatus::NoMemory(), nullptr, path, error);
  kv_options_set_node_size(options.get(), static_cast<uint32_t>(nodeSize));
  kv_options_set_overwrite(options.get(), 1);  // the create command asked about an existing file
  kv_index* index = nullptr;
  kv_status* status = kv_create(path.c_str(), static_cast<uint32_t>(bits.size()), bits.data(), options.get(), &index);
  return Take(status, index, path, error);
}

bool cToolTree::Open(const std::string& path, bool readOnly, const cCacheGeometry& cache, std::string& error) {
  Close();
  const tOptions options = CacheOptions(cache);
  if (options == nullptr) return Take(cStatus::NoMemory(), nullptr, path, error);
  kv_options_set_read_only(options.get(), readOnly ? 1 : 0);
  kv_index* index = nullptr;
  kv_status* status = kv_open(path.c_str(), options.get(), &index);
  // What the open found beside the file (a rollback, a journal set aside) is for the user, not the output.
  if (status == nullptr && *kv_journal_note(index) != '\0') {
    std::fprintf(stderr, "kelvara: %s: %s\n", path.c_str(), kv_journal_note(index));
  }
  return Take(status, index, path, error);
}

bool cToolTree::Close(std::string& error) { return Release(kv_close(mIndex), error); }

bool cToolTree::Close() {
  std::string ignored;
  return Close(ignored);
}

bool cToolTree::Flush(std::string& error) { return Succeeded(kv_flush(mIndex), error); }

bool cToolTree::Rollback(std::string& error) { return Release(kv_rollback(mIndex), error); }

bool cToolTree::Release(kv_status* status, std::string& error) {
  mIndex = nullptr;
  mBits.clear();
  mPath.clear();
  return Succeeded(status, error);
}

bool cToolTree::Succeeded(kv_status* status, std::string& error) {
  if (status == nullptr) return true;
  error = kv_status_message(status);
  mFailure = kv_status_code(status);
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

const uint8_t* cToolTree::Encode(const tPoint& point, std::vector<uint8_t>& bytes) const {
  bytes.clear();
  for (size_t i = 0; i < point.size() && i < mBits.size(); i++) {
    for (uint32_t b = 0; b < (mBits[i] + 7) / 8; b++) {
      bytes.push_back(static_cast<uint8_t>(point[i].GetWord(b / 4) >> (8 * (b % 4))));
    }
  }
  return bytes.data();
}

bool cToolTree::Insert(const tPoint& point, int32_t value, std::string& error) {
  return Succeeded(kv_insert_bytes(mIndex, Encode(point, mLow), value), error);
}

bool cToolTree::Find(const tPoint& point, std::vector<int32_t>& values, std::string& error) {
  return Range(point, point, values, error);
}

kv_status* cToolTree::Nearest(const tPoint& point, const kv_nearest_options* options, kv_results** results) {
  return kv_nearest_bytes(mIndex, Encode(point, mLow), options, results);
}

bool cToolTree::Range(const tPoint& low, const tPoint& high, std::vector<int32_t>& values, std::string& error) {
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

void cToolTree::PrintInfo() { GetTree().PrintInfo(); }

void cToolTree::PrintCacheStatistics() { GetTree().GetCacheStatistics().Print(nullptr); }

cRTree& cToolTree::GetTree() { return reinterpret_cast<cIndex*>(mIndex)->GetTree(); }

const cRTreeHeader& cToolTree::GetHeader() { return *GetTree().GetHeader(); }
