// libspatialindex's R*-tree on its disk storage manager, behind a RandomEvictionsBuffer of the cache budget.
// Node capacities are chosen so that a full node fits one page.
#include <spatialindex/SpatialIndex.h>

#include <cstdio>
#include <sstream>

#include "BenchIndex.h"

const char* const kBenchLibrary = "spatialindex";

namespace {

using namespace SpatialIndex;

// Collects the identifiers of the data a query visits; they are the values.
class ValueCollector : public IVisitor {
 public:
  explicit ValueCollector(std::vector<int32_t>& values) : mValues(values) {}
  void visitNode(const INode&) override {}
  void visitData(const IData& data) override { mValues.push_back(int32_t(data.getIdentifier())); }
  void visitData(std::vector<const IData*>&) override {}

 private:
  std::vector<int32_t>& mValues;
};

// The points of a packed build, handed to the bulk loader one by one as data objects it takes over.
class PointStream : public IDataStream {
 public:
  PointStream(const std::vector<double>& coordinates, const std::vector<int32_t>& values, uint32_t dimension)
      : mCoordinates(coordinates), mValues(values), mDimension(dimension) {}
  IData* getNext() override {
    if (mNext == mValues.size()) return nullptr;
    const double* point = &mCoordinates[mNext * mDimension];
    Region box(point, point, mDimension);
    return new RTree::Data(0, nullptr, box, mValues[mNext++]);
  }
  bool hasNext() override { return mNext < mValues.size(); }
  uint32_t size() override { return uint32_t(mValues.size()); }
  void rewind() override { mNext = 0; }

 private:
  const std::vector<double>& mCoordinates;
  const std::vector<int32_t>& mValues;
  uint32_t mDimension;
  size_t mNext = 0;
};

class SpatialindexIndex : public BenchIndex {
 public:
  // `packed`: the points are gathered and loaded by the STR bulk loader when the index closes.
  SpatialindexIndex(uint32_t dimension, uint64_t cacheBytes, uint32_t pageSize, bool packed)
      : mPacked(packed),
        mDimension(dimension),
        mPageSize(pageSize),
        mBufferPages(uint32_t(cacheBytes / pageSize)),
        mCapacity((pageSize - 12 - 16 * dimension) / (16 * dimension + 12)),
        mLow(dimension),
        mHigh(dimension) {}
  ~SpatialindexIndex() override { Release(); }

  std::string Settings() const override {
    std::ostringstream text;
    text << "R*-tree (RV_RSTAR), fill factor " << kFillFactor << ", index and leaf capacity " << mCapacity
         << "; disk storage manager with " << mPageSize << "-byte pages; RandomEvictionsBuffer of " << mBufferPages
         << " entries, write-back";
    if (mPacked) text << "; built by the STR bulk loader, fill factor " << kPackedFill;
    return text.str();
  }

  void Create(const std::string& path) override {
    mBaseName = path;
    std::remove((mBaseName + ".idx").c_str());
    std::remove((mBaseName + ".dat").c_str());
    Call([&] {
      mDisk = StorageManager::createNewDiskStorageManager(mBaseName, mPageSize);
      mBuffer = StorageManager::createNewRandomEvictionsBuffer(*mDisk, mBufferPages, false);
      if (!mPacked) {
        mTree = RTree::createNewRTree(*mBuffer, kFillFactor, mCapacity, mCapacity, mDimension, RTree::RV_RSTAR,
                                      mIndexIdentifier);
      }
    });
  }

  void Insert(const uint64_t* point, int32_t value) override {
    if (mPacked) {
      for (uint32_t d = 0; d < mDimension; d++) mGathered.push_back(double(point[d]));
      mGatheredValues.push_back(value);
      return;
    }
    for (uint32_t d = 0; d < mDimension; d++) mLow[d] = double(point[d]);
    Call([&] { mTree->insertData(0, nullptr, Point(mLow.data(), mDimension), value); });
  }

  void Close() override {
    if (mPacked && mTree == nullptr && mBuffer != nullptr) {
      Call([&] {
        PointStream stream(mGathered, mGatheredValues, mDimension);
        mTree = RTree::createAndBulkLoadNewRTree(RTree::BLM_STR, stream, *mBuffer, kPackedFill, mCapacity, mCapacity,
                                                 mDimension, RTree::RV_RSTAR, mIndexIdentifier);
      });
      std::vector<double>().swap(mGathered);
      std::vector<int32_t>().swap(mGatheredValues);
    }
    Call([&] { Release(); });
  }

  void Open() override {
    Call([&] {
      mDisk = StorageManager::loadDiskStorageManager(mBaseName);
      mBuffer = StorageManager::createNewRandomEvictionsBuffer(*mDisk, mBufferPages, false);
      mTree = RTree::loadRTree(*mBuffer, mIndexIdentifier);
    });
  }

  void OpenForWriting() override { Open(); }

  void Delete(const uint64_t* point, int32_t value) override {
    for (uint32_t d = 0; d < mDimension; d++) mLow[d] = double(point[d]);
    bool found = false;
    Call([&] { found = mTree->deleteData(Point(mLow.data(), mDimension), value); });
    if (!found) throw BenchError("libspatialindex: deleteData found nothing");
  }

  void Query(const uint64_t* low, const uint64_t* high, std::vector<int32_t>& values) override {
    values.clear();
    for (uint32_t d = 0; d < mDimension; d++) {
      mLow[d] = double(low[d]);
      mHigh[d] = double(high[d]);
    }
    ValueCollector collector(values);
    Call([&] { mTree->intersectsWithQuery(Region(mLow.data(), mHigh.data(), mDimension), collector); });
  }

  void Find(const uint64_t* point, std::vector<int32_t>& values) override {
    values.clear();
    for (uint32_t d = 0; d < mDimension; d++) mLow[d] = double(point[d]);
    ValueCollector collector(values);
    Call([&] { mTree->pointLocationQuery(Point(mLow.data(), mDimension), collector); });
  }

  // The library adds the points tied with the k-th; the first k are kept.
  bool Nearest(const uint64_t* point, uint32_t k, std::vector<int32_t>& values) override {
    values.clear();
    for (uint32_t d = 0; d < mDimension; d++) mLow[d] = double(point[d]);
    ValueCollector collector(values);
    Call([&] { mTree->nearestNeighborQuery(k, Point(mLow.data(), mDimension), collector); });
    if (values.size() > k) values.resize(k);
    return true;
  }

  uint64_t FileBytes() const override { return ::FileBytes(mBaseName + ".idx") + ::FileBytes(mBaseName + ".dat"); }

 private:
  static constexpr double kFillFactor = 0.7;
  static constexpr double kPackedFill = 0.99;  // the R* variant takes fill factors below 1 only

  // The library reports failures with exceptions of its own type.
  template <class F>
  void Call(F action) {
    try {
      action();
    } catch (Tools::Exception& e) {
      throw BenchError("libspatialindex: " + e.what());
    }
  }
  // The tree writes its header and the buffer its dirty pages when deleted, in this order.
  void Release() {
    delete mTree;
    delete mBuffer;
    delete mDisk;
    mTree = nullptr;
    mBuffer = nullptr;
    mDisk = nullptr;
  }

  bool mPacked;
  std::vector<double> mGathered;         // a packed build's coordinates until the index closes
  std::vector<int32_t> mGatheredValues;  // and their values
  uint32_t mDimension;
  uint32_t mPageSize;
  uint32_t mBufferPages;            // entries the buffer keeps, each one node of at most a page
  uint32_t mCapacity;               // entries of an index and of a leaf node
  std::vector<double> mLow, mHigh;  // scratch corners
  std::string mBaseName;
  id_type mIndexIdentifier = 0;
  IStorageManager* mDisk = nullptr;
  StorageManager::IBuffer* mBuffer = nullptr;
  ISpatialIndex* mTree = nullptr;
};

}  // namespace

std::unique_ptr<BenchIndex> MakeBenchIndex(const Workload& workload, uint64_t cacheBytes, BenchOptions& options,
                                           std::string& reason) {
  uint32_t pageSize = uint32_t(options.TakeInt("page-size", 8192));
  const std::string build = options.Take("build", "insert");
  if (build != "insert" && build != "packed") throw std::invalid_argument("--build takes insert or packed");
  if (workload.WidestBitSize() > 53) {
    reason = "coordinates are doubles, exact to 53 bits";
    return nullptr;
  }
  return std::make_unique<SpatialindexIndex>(workload.Dimension(), cacheBytes, pageSize, build == "packed");
}
