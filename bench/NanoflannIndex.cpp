// nanoflann's kd-tree over double coordinates (exact for these integers), built once from all points, with
// leaves of at most 10 points. It answers nearest-neighbour queries only: a run gives it no box queries, and
// it has no file (Close and Open keep the tree; the file size is 0).
#include <nanoflann.hpp>

#include <sstream>

#include "BenchIndex.h"

const char* const kBenchLibrary = "nanoflann";

namespace {

const size_t kLeafSize = 10;

// Insert gathers the points, Close builds the tree over them, and Nearest searches it. The tree
// keeps a reference to mCloud rather than a copy, so the cloud must stay unchanged while the tree
// exists. D is a template parameter because it fixes the tree's type and the size of the query
// array.
template <int D>
class NanoflannIndex : public BenchIndex {
 public:
  // The adaptor nanoflann reads the points through.
  struct Cloud {
    std::vector<double> mCoordinates;  // point-major
    // With D = 3, six stored coordinates make two points, and dimension 2 of point 1 is at slot 1
    // * 3 + 2 = 5.
    size_t kdtree_get_point_count() const { return mCoordinates.size() / D; }
    double kdtree_get_pt(size_t index, size_t dimension) const { return mCoordinates[index * D + dimension]; }
    template <class Box>
    bool kdtree_get_bbox(Box&) const {
      // False tells nanoflann to compute the bounding box itself from the points.
      return false;
    }
  };
  using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Cloud>, Cloud, D, uint32_t>;

  std::string Settings() const override {
    std::ostringstream text;
    // The version macro holds one hex digit each for minor and patch: 0x132 prints as 1.3.2.
    text << "nanoflann " << (NANOFLANN_VERSION >> 8) << "." << (NANOFLANN_VERSION >> 4 & 0xF) << "."
         << (NANOFLANN_VERSION & 0xF) << " KDTreeSingleIndexAdaptor<L2_Simple_Adaptor<double>, " << D
         << " dimensions>, leaves of at most " << kLeafSize << " points, built once from all points, in memory";
    return text.str();
  }
  void Create(const std::string&) override {
    // The tree goes first because it refers to the cloud cleared next.
    mTree.reset();
    mCloud.mCoordinates.clear();
    mValues.clear();
  }
  void Insert(const uint64_t* point, int32_t value) override {
    for (int d = 0; d < D; d++) mCloud.mCoordinates.push_back(double(point[d]));
    mValues.push_back(value);
  }
  void Close() override {
    // A tree that is already built is kept, so closing again after queries does not build it anew.
    if (mTree) return;
    mTree = std::make_unique<Tree>(D, mCloud, nanoflann::KDTreeSingleIndexAdaptorParams(kLeafSize));
    mTree->buildIndex();
  }
  void Open() override {}
  void Query(const uint64_t*, const uint64_t*, std::vector<int32_t>&) override {
    throw BenchError("nanoflann answers nearest-neighbour queries only");
  }
  bool Nearest(const uint64_t* point, uint32_t k, std::vector<int32_t>& values) override {
    double query[D];
    for (int d = 0; d < D; d++) query[d] = double(point[d]);
    // knnSearch writes up to k entries into each array, so both need that room beforehand.
    mIndices.resize(k);
    mDistances.resize(k);
    const size_t found = mTree->knnSearch(query, k, mIndices.data(), mDistances.data());
    values.resize(found);
    // The tree returns point positions; mValues grows in step with the cloud, so the same position
    // gives the value. With fewer than k points, only the entries found are read.
    for (size_t i = 0; i < found; i++) values[i] = mValues[mIndices[i]];
    return true;
  }
  uint64_t FileBytes() const override { return 0; }

 private:
  Cloud mCloud;
  std::vector<int32_t> mValues;
  std::unique_ptr<Tree> mTree;
  std::vector<uint32_t> mIndices;
  std::vector<double> mDistances;
};

}  // namespace

std::unique_ptr<BenchIndex> MakeBenchIndex(const Workload& workload, uint64_t, BenchOptions&, std::string& reason) {
  if (workload.WidestBitSize() > 53) {
    reason = "coordinates are doubles, exact to 53 bits";
    return nullptr;
  }
  switch (workload.Dimension()) {
    case 2:
      return std::make_unique<NanoflannIndex<2>>();
    case 3:
      return std::make_unique<NanoflannIndex<3>>();
    case 4:
      return std::make_unique<NanoflannIndex<4>>();
  }
  reason = "built for 2 to 4 dimensions";
  return nullptr;
}
