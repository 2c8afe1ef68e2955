// Kelvara through its exported functions, in a host's calling order: a header sized with SetNodeSize and
// ComputeNodeCapacity, a tree file created with a node cache of the budget, reopened read-only for queries.
// Each tree holds its timers as an index of the index API does (--timers on runs them as the exports do): the
// files are the same either way.
#include <algorithm>
#include <sstream>

#include "BenchIndex.h"
#include "KelvaraBulkBuild.h"
#include "KelvaraInternals.h"
#include "kelvara.h"

const char* const kBenchLibrary = "kelvara";

namespace {

constexpr int32_t kDefaultNodesPerRow = 8;

struct KelvaraSettings {
  int32_t nodeSize;
  int32_t rows;         // cache rows H
  int32_t nodesPerRow;  // cache slots per row N
  bool measure;         // the header's timers and counters
  uint64_t mapBytes;    // the queries' cache misses copy from a view of this much of the file (0: read calls)
  bool timers;          // the timers run where the header's switches say (false: held, as the index API holds them)
  bool packed;          // --build packed: the points go into a bulk build as they come; Close writes the file
  double fill;          // of a packed build's leaves
  uint64_t memoryBytes; // a packed build's sort budget
  uint32_t threads;     // a packed build's sorting threads
};

class KelvaraIndex : public BenchIndex {
 public:
  KelvaraIndex(const Workload& workload, const KelvaraSettings& settings)
      : mBitSizes(workload.bitSizes), mSettings(settings), mHeader(f_header()) {
    f_header_CreateSpaceDescriptor(mHeader, int32_t(mBitSizes.size()), int32_t(mBitSizes[0]));
    for (size_t d = 1; d < mBitSizes.size(); d++)
      if (mBitSizes[d] != mBitSizes[0])
        f_header_GetSpaceDescriptor_SetBitSize(mHeader, int32_t(d), int32_t(mBitSizes[d]));
    f_header_SetNodeItemSize(mHeader, f_cRTreeItem_GetSize(mHeader));
    f_header_SetLeafNodeItemSize(mHeader, f_cRTreeLeafItem_GetSize(mHeader));
    f_header_SetNodeSize(mHeader, settings.nodeSize);
    mRealLeafNodeSize = f_header_ComputeNodeCapacity(mHeader);
    SetMeasurements(mHeader, settings.measure);
    mItem = f_leafitem(mHeader);
    mLow = f_leafitem(mHeader);
    mHigh = f_leafitem(mHeader);
  }
  ~KelvaraIndex() override {
    if (mTree) f_tree_Close(mTree);
    f_leafitem_delete(mItem);
    f_leafitem_delete(mLow);
    f_leafitem_delete(mHigh);
    f_header_delete(mHeader);
  }

  std::string Settings() const override {
    std::ostringstream text;
    text << "node size " << mSettings.nodeSize << " (SetNodeSize + ComputeNodeCapacity, real leaf node size "
         << mRealLeafNodeSize << "); cache H=" << mSettings.rows << " rows x N=" << mSettings.nodesPerRow
         << " per row, inner and leaf (" << mSettings.rows * mSettings.nodesPerRow
         << " slots of one node record each per kind, memory taken as slots fill); measurement switches "
         << (mSettings.measure ? "on (default)" : "off")
         << (mSettings.timers ? ", timers running (as the exports run them)"
                              : ", timers held as an index of the index API holds them (the counters count)")
         << "; queries on the file reopened read-only"
         << (mSettings.mapBytes != 0 ? ", cache misses copied from a view of the file (map bytes " +
                                           std::to_string(mSettings.mapBytes) + ")"
                                     : "")
         << (mSettings.packed ? "; the file bulk-built from all points at once" : "");
    if (mSettings.packed) {
      text << ", fill " << mSettings.fill << ", sort budget " << (mSettings.memoryBytes >> 20) << " MiB ("
           << mBulk.SpillCount() << " runs spilled), " << mSettings.threads << " sorting thread"
           << (mSettings.threads == 1 ? "" : "s");
    }
    return text.str();
  }

  void Create(const std::string& path) override {
    mPath = path + ".kvt";
    if (mSettings.packed) {
      mBulk.Open(mPath, mHeader, mSettings.fill, mSettings.memoryBytes, mSettings.threads);
      mBuilding = true;
      return;
    }
    NewTree();
    if (!f_tree_Create(mTree, mPath.c_str(), mSettings.rows, mSettings.nodesPerRow))
      throw BenchError("f_tree_Create failed for " + mPath);
  }

  void Insert(const uint64_t* point, int32_t value) override {
    if (mSettings.packed) {
      mBulk.Add(point, value);
      return;
    }
    SetPoint(mItem, point);
    if (!f_tree_Insert(mTree, mItem, value)) throw BenchError("f_tree_Insert failed");
  }

  void Close() override {
    if (mTree) f_tree_Close(mTree);
    mTree = nullptr;
    if (mBuilding) mBulk.Finish();
    mBuilding = false;
  }

  void Open() override {
    NewTree();
    MapFile(mTree, mSettings.mapBytes);
    if (!f_tree_Open(mTree, mPath.c_str(), 1, mSettings.rows, mSettings.nodesPerRow))
      throw BenchError("f_tree_Open failed for " + mPath);
  }

  void OpenForWriting() override {
    NewTree();
    if (!f_tree_Open(mTree, mPath.c_str(), 0, mSettings.rows, mSettings.nodesPerRow))
      throw BenchError("f_tree_Open failed for " + mPath);
  }

  void Delete(const uint64_t* point, int32_t value) override {
    SetPoint(mItem, point);
    if (!DeleteItem(mTree, mItem, value)) throw BenchError("Delete failed");
  }

  void Query(const uint64_t* low, const uint64_t* high, std::vector<int32_t>& values) override {
    SetPoint(mLow, low);
    SetPoint(mHigh, high);
    int32_t* found = nullptr;
    int32_t count = f_tree_RangeQuery(mTree, mLow, mHigh, &found);
    Collect(found, count, values);
  }

  void Find(const uint64_t* point, std::vector<int32_t>& values) override {
    SetPoint(mItem, point);
    int32_t* found = nullptr;
    int32_t count = f_tree_Find(mTree, mItem, &found);
    Collect(found, count, values);
  }

  bool Nearest(const uint64_t* point, uint32_t k, std::vector<int32_t>& values) override {
    SetPoint(mItem, point);
    NearestValues(mTree, mItem, k, values);
    return true;
  }

  uint64_t FileBytes() const override { return ::FileBytes(mPath); }
  uint64_t FileDigest() const override { return ::FileDigest(mPath); }

 private:
  void NewTree() {
    mTree = f_tree(mHeader);
    if (!mTree) throw BenchError("f_tree refused the header");
    if (!mSettings.timers) HoldTimers(mTree);
  }
  void SetPoint(kelvara_leafitem* item, const uint64_t* point) {
    for (uint32_t d = 0; d < mBitSizes.size(); d++) {
      f_leafitem_GetTuple_GetValue_SetInt(item, int32_t(d), int32_t(uint32_t(point[d])));
      for (uint32_t word = 1; 32 * word < mBitSizes[d]; word++)
        SetCoordinateWord(item, d, word, word == 1 ? uint32_t(point[d] >> 32) : 0);
    }
  }
  static void Collect(int32_t* found, int32_t count, std::vector<int32_t>& values) {
    values.assign(found, found + count);
    f_tuples_Delete(found);
  }

  std::vector<uint32_t> mBitSizes;
  KelvaraSettings mSettings;
  int32_t mRealLeafNodeSize = 0;
  std::string mPath;
  kelvara_header* mHeader;
  kelvara_leafitem* mItem = nullptr;  // the inserted or looked-up point
  kelvara_leafitem* mLow = nullptr;   // query box corners
  kelvara_leafitem* mHigh = nullptr;
  kelvara_tree* mTree = nullptr;
  KelvaraBulkBuild mBulk;
  bool mBuilding = false;  // a packed build is open
};

}  // namespace

std::unique_ptr<BenchIndex> MakeBenchIndex(const Workload& workload, uint64_t cacheBytes, BenchOptions& options,
                                           std::string& /*reason*/) {
  KelvaraSettings settings;
  settings.nodeSize = int32_t(options.TakeInt("node-size", 8192));
  // A slot holds one node record and takes memory once it holds a node: the budget buys as many leaf slots
  // as it has node sizes (the few inner nodes of a tree take little of their equal share).
  uint64_t slots = cacheBytes / uint64_t(settings.nodeSize);
  settings.nodesPerRow = int32_t(options.TakeInt("nodes-per-row", kDefaultNodesPerRow));
  settings.rows =
      int32_t(options.TakeInt("rows", int64_t(std::max<uint64_t>(1, slots / std::max(1, settings.nodesPerRow)))));
  std::string measure = options.Take("measure", "on");
  if (measure != "on" && measure != "off") throw std::invalid_argument("--measure takes on or off");
  settings.measure = measure == "on";
  settings.mapBytes = uint64_t(options.TakeInt("map-bytes", 0));
  const std::string timers = options.Take("timers", "off");
  if (timers != "on" && timers != "off") throw std::invalid_argument("--timers takes on or off");
  settings.timers = timers == "on";
  const std::string build = options.Take("build", "insert");
  if (build != "insert" && build != "packed") throw std::invalid_argument("--build takes insert or packed");
  settings.packed = build == "packed";
  settings.fill = std::stod(options.Take("fill", "1"));
  settings.memoryBytes = uint64_t(options.TakeInt("memory-mib", 512)) << 20;
  // One by default: a run is pinned to one core, where more threads only take turns.
  settings.threads = uint32_t(options.TakeInt("threads", 1));
  return std::make_unique<KelvaraIndex>(workload, settings);
}
