// Boost.Geometry's in-memory R-tree with the R* algorithm, 16 entries a node, over double coordinates
// (exact for these integers). It has no file: Close and Open keep the tree, and the file size is 0.
// With --build packed the points are kept until Close, which packs them into the tree in one go.
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/iterator/function_output_iterator.hpp>

#include <sstream>

#include "BenchIndex.h"

const char* const kBenchLibrary = "boost";

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

// The dimension is a template parameter because Boost fixes a point's dimension at compile time;
// MakeBenchIndex picks the instance at run time. An entry pairs the point with its value, so
// points with equal coordinates stay distinct entries.
template <size_t D>
class BoostIndex : public BenchIndex {
 public:
  using Coordinates = bg::model::point<double, D, bg::cs::cartesian>;
  using Box = bg::model::box<Coordinates>;
  using Entry = std::pair<Coordinates, int32_t>;

  explicit BoostIndex(bool packed) : mPacked(packed) {}

  std::string Settings() const override {
    std::ostringstream text;
    text << "Boost " << BOOST_VERSION / 100000 << "." << BOOST_VERSION / 100 % 1000
         << " geometry::index::rtree<pair<point<double," << D << ">, int32>, rstar<16>>, in memory"
         << (mPacked ? ", packed from all points at once" : "");
    return text.str();
  }
  // Empties both containers because one object may build several indexes in turn, as the delete
  // workload does for its comparison. The path is not used.
  void Create(const std::string&) override {
    mTree.clear();
    mPending.clear();
  }
  void Insert(const uint64_t* point, int32_t value) override {
    // Packed points only wait here, so no query finds them until Close has run.
    if (mPacked) {
      mPending.emplace_back(ToPoint(point), value);
    } else {
      mTree.insert(Entry(ToPoint(point), value));
    }
  }
  void Close() override {
    // Close also ends query and delete phases. Without this return it would then replace the
    // finished tree by one built from nothing.
    if (mPending.empty()) return;
    mTree = Tree(mPending.begin(), mPending.end());
    mPending.clear();
  }
  void Open() override {}
  void OpenForWriting() override {}
  void Delete(const uint64_t* point, int32_t value) override {
    // remove compares both point and value and returns how many entries it took out, so another
    // value at the same point stays.
    if (mTree.remove(Entry(ToPoint(point), value)) != 1) throw BenchError("boost: remove found nothing");
  }
  void Query(const uint64_t* low, const uint64_t* high, std::vector<int32_t>& values) override {
    values.clear();
    // intersects counts touching the border as a hit, which gives the closed box that Query
    // promises and lets Find work with a box of equal corners.
    mTree.query(bgi::intersects(Box(ToPoint(low), ToPoint(high))),
                boost::make_function_output_iterator([&](const Entry& e) { values.push_back(e.second); }));
  }
  bool Nearest(const uint64_t* point, uint32_t k, std::vector<int32_t>& values) override {
    values.clear();
    // Yields fewer than k values when the tree holds fewer points; callers should not rely on
    // their order.
    mTree.query(bgi::nearest(ToPoint(point), k),
                boost::make_function_output_iterator([&](const Entry& e) { values.push_back(e.second); }));
    return true;
  }
  uint64_t FileBytes() const override { return 0; }

 private:
  static Coordinates ToPoint(const uint64_t* coordinates) {
    Coordinates p;
    SetFrom<0>(p, coordinates);
    return p;
  }
  // bg::set needs its index at compile time, hence recursion in place of a loop. For D = 2 it sets
  // 0 and 1, and SetFrom<2> is empty; `if constexpr` is what stops the instantiation there.
  template <size_t I>
  static void SetFrom(Coordinates& p, const uint64_t* coordinates) {
    if constexpr (I < D) {
      bg::set<I>(p, double(coordinates[I]));
      SetFrom<I + 1>(p, coordinates);
    }
  }

  using Tree = bgi::rtree<Entry, bgi::rstar<16>>;

  bool mPacked;
  Tree mTree;
  std::vector<Entry> mPending;  // the points a packed tree is built from
};

}  // namespace

std::unique_ptr<BenchIndex> MakeBenchIndex(const Workload& workload, uint64_t, BenchOptions& options,
                                           std::string& reason) {
  const std::string build = options.Take("build", "insert");
  if (build != "insert" && build != "packed") throw std::invalid_argument("--build takes insert or packed");
  const bool packed = build == "packed";
  // A double holds integers exactly up to 2^53. Beyond that neighbours merge: 9007199254740993
  // becomes 9007199254740992, and queries would return wrong values.
  if (workload.WidestBitSize() > 53) {
    reason = "coordinates are doubles, exact to 53 bits";
    return nullptr;
  }
  switch (workload.Dimension()) {
    case 2:
      return std::make_unique<BoostIndex<2>>(packed);
    case 3:
      return std::make_unique<BoostIndex<3>>(packed);
    case 4:
      return std::make_unique<BoostIndex<4>>(packed);
  }
  reason = "built for 2 to 4 dimensions";
  return nullptr;
}
