#include "Workload.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

enum class QueryKind { Point, Small, Large };

constexpr double kSmallTarget = 10;    // results a small box is sized for
constexpr double kLargeTarget = 1000;  // results a large box is sized for
constexpr uint32_t kMinimumQueries = 100;

// SplitMix64: small, fast and the same on every platform, unlike the standard distributions.
class Random {
 public:
  explicit Random(uint64_t seed) : mState(seed) {}
  uint64_t Next() {
    uint64_t z = (mState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t Bits(uint32_t bits) { return bits >= 64 ? Next() : Next() >> (64 - bits); }
  uint64_t Below(uint64_t bound) { return Next() % bound; }
  double Unit() { return double(Next() >> 11) * 0x1.0p-53; }  // [0, 1)
  double Gaussian() { return std::sqrt(-2.0 * std::log(1.0 - Unit())) * std::cos(2.0 * M_PI * Unit()); }

 private:
  uint64_t mState;
};

double Span(uint32_t bits) { return std::ldexp(1.0, int(bits)); }
uint64_t MaxCoordinate(uint32_t bits) { return bits >= 64 ? ~0ull : (1ull << bits) - 1; }

// How a workload spreads its points: generates them, and tells how large a box around a stored point must
// be to hold the results a query kind is meant to return.
class Spread {
 public:
  virtual ~Spread() = default;
  virtual void Generate(Random& random, Workload& workload) = 0;
  virtual void BoxSides(const Workload& workload, const uint64_t* center, QueryKind kind, double* sides) const = 0;
  // Results one query of the kind is expected to return.
  virtual double ExpectedResults(const Workload&, QueryKind kind) const { return NominalResults(kind); }

  static double NominalResults(QueryKind kind) {
    return kind == QueryKind::Point ? 1 : kind == QueryKind::Small ? kSmallTarget : kLargeTarget;
  }
};

class UniformSpread : public Spread {
 public:
  void Generate(Random& random, Workload& w) override {
    for (uint64_t i = 0; i < w.pointCount; i++)
      for (uint32_t bits : w.bitSizes) w.coordinates.push_back(random.Bits(bits));
  }
  void BoxSides(const Workload& w, const uint64_t*, QueryKind kind, double* sides) const override {
    double fraction = std::pow(NominalResults(kind) / double(w.pointCount), 1.0 / w.Dimension());
    for (uint32_t d = 0; d < w.Dimension(); d++) sides[d] = fraction * Span(w.bitSizes[d]);
  }
};

// Gaussian clusters of equal weight with centres away from the borders and spreads of 0.2 to 2 % of the span.
class ClusterSpread : public Spread {
 public:
  void Generate(Random& random, Workload& w) override {
    for (uint32_t c = 0; c < kClusters; c++) {
      Cluster cluster;
      for (uint32_t bits : w.bitSizes) cluster.center.push_back((0.1 + 0.8 * random.Unit()) * Span(bits));
      cluster.sigmaFraction = 0.002 + 0.018 * random.Unit();
      mClusters.push_back(cluster);
    }
    for (uint64_t i = 0; i < w.pointCount; i++) {
      const Cluster& cluster = mClusters[random.Below(kClusters)];
      for (uint32_t d = 0; d < w.Dimension(); d++) {
        double x = cluster.center[d] + cluster.sigmaFraction * Span(w.bitSizes[d]) * random.Gaussian();
        double top = double(MaxCoordinate(w.bitSizes[d]));
        w.coordinates.push_back(uint64_t(std::llround(std::clamp(x, 0.0, top))));
      }
    }
  }
  // From the mixture's density at the centre: the cube that holds the nominal count at that density.
  void BoxSides(const Workload& w, const uint64_t* center, QueryKind kind, double* sides) const override {
    double density = 0;  // points per unit volume of the coordinate space
    for (const Cluster& cluster : mClusters) {
      double part = double(w.pointCount) / kClusters;
      for (uint32_t d = 0; d < w.Dimension(); d++) {
        double sigma = cluster.sigmaFraction * Span(w.bitSizes[d]);
        double z = (double(center[d]) - cluster.center[d]) / sigma;
        part *= std::exp(-0.5 * z * z) / (sigma * std::sqrt(2.0 * M_PI));
      }
      density += part;
    }
    double side = std::pow(NominalResults(kind) / density, 1.0 / w.Dimension());
    for (uint32_t d = 0; d < w.Dimension(); d++) sides[d] = std::min(side, Span(w.bitSizes[d]));
  }

 private:
  static constexpr uint32_t kClusters = 50;
  struct Cluster {
    std::vector<double> center;
    double sigmaFraction;
  };
  std::vector<Cluster> mClusters;
};

// Few distinct points, each stored many times, inserted in shuffled order. A small box holds the copies of
// the one distinct point at its centre, a large box those of about ten.
class DuplicateSpread : public Spread {
 public:
  void Generate(Random& random, Workload& w) override {
    mDistinct = std::min<uint64_t>(kDistinct, w.pointCount);
    std::vector<uint64_t> distinct;
    for (uint64_t p = 0; p < mDistinct; p++)
      for (uint32_t bits : w.bitSizes) distinct.push_back(random.Bits(bits));
    std::vector<uint64_t> order(w.pointCount);
    for (uint64_t i = 0; i < w.pointCount; i++) order[i] = i % mDistinct;
    for (uint64_t i = w.pointCount; i > 1; i--) std::swap(order[i - 1], order[random.Below(i)]);
    for (uint64_t p : order)
      w.coordinates.insert(w.coordinates.end(), &distinct[p * w.Dimension()], &distinct[(p + 1) * w.Dimension()]);
  }
  void BoxSides(const Workload& w, const uint64_t*, QueryKind kind, double* sides) const override {
    double fraction = std::pow(ExtraDistinct(kind) / double(mDistinct), 1.0 / w.Dimension());
    for (uint32_t d = 0; d < w.Dimension(); d++) sides[d] = fraction * Span(w.bitSizes[d]);
  }
  double ExpectedResults(const Workload& w, QueryKind kind) const override {
    double copies = double(w.pointCount) / double(mDistinct);
    return kind == QueryKind::Point ? copies : copies * (1 + ExtraDistinct(kind));
  }

 private:
  static constexpr uint64_t kDistinct = 100;
  // Distinct points a box is expected to hold besides the one at its centre.
  static double ExtraDistinct(QueryKind kind) { return kind == QueryKind::Large ? 9 : 0.01; }
  uint64_t mDistinct = 1;
};

struct WorkloadKind {
  const char* name;
  uint64_t defaultCount;
  std::vector<uint32_t> bitSizes;
  std::unique_ptr<Spread> (*makeSpread)();
};

template <class T>
std::unique_ptr<Spread> Make() {
  return std::make_unique<T>();
}

const std::vector<WorkloadKind>& Kinds() {
  static const std::vector<WorkloadKind> kinds = {
      {"uniform2d", 1000000, {32, 32}, Make<UniformSpread>},
      {"clustered2d", 1000000, {32, 32}, Make<ClusterSpread>},
      {"uniform4d20", 1000000, {20, 20, 20, 20}, Make<UniformSpread>},
      {"wide3d40", 200000, {40, 32, 32}, Make<UniformSpread>},
      {"dups", 1000000, {32, 32}, Make<DuplicateSpread>},
  };
  return kinds;
}

// Fewer queries where each returns far more than the nominal count, so every kind does similar work.
uint32_t QueryCount(const Spread& spread, const Workload& w, QueryKind kind, uint32_t requested) {
  double scale = Spread::NominalResults(kind) / spread.ExpectedResults(w, kind);
  if (scale >= 1) return requested;
  return std::min(requested, std::max(kMinimumQueries, uint32_t(requested * scale)));
}

void AddBoxes(const Spread& spread, Random& random, Workload& w, QueryKind kind, uint32_t requested, BoxSet& boxes) {
  boxes.count = QueryCount(spread, w, kind, requested);
  std::vector<double> sides(w.Dimension());
  for (uint32_t q = 0; q < boxes.count; q++) {
    const uint64_t* center = w.Point(random.Below(w.pointCount));
    spread.BoxSides(w, center, kind, sides.data());
    for (uint32_t d = 0; d < w.Dimension(); d++) {
      uint64_t top = MaxCoordinate(w.bitSizes[d]);
      uint64_t half = uint64_t(std::max(0.0, std::min(sides[d], double(top)) - 1) / 2);
      boxes.low.push_back(center[d] > half ? center[d] - half : 0);
      boxes.high.push_back(top - center[d] > half ? center[d] + half : top);
    }
  }
}

}  // namespace

uint32_t Workload::WidestBitSize() const { return *std::max_element(bitSizes.begin(), bitSizes.end()); }

std::vector<int32_t> Workload::ScanBox(const uint64_t* low, const uint64_t* high) const {
  std::vector<int32_t> values;
  for (uint64_t i = 0; i < pointCount; i++) {
    const uint64_t* p = Point(i);
    bool inside = true;
    for (uint32_t d = 0; d < Dimension() && inside; d++) inside = low[d] <= p[d] && p[d] <= high[d];
    if (inside) values.push_back(Value(i));
  }
  return values;
}

const std::vector<std::string>& WorkloadNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const WorkloadKind& kind : Kinds()) list.push_back(kind.name);
    return list;
  }();
  return names;
}

bool GenerateWorkload(const WorkloadRequest& request, Workload& w, std::string& error) {
  auto kind =
      std::find_if(Kinds().begin(), Kinds().end(), [&](const WorkloadKind& k) { return request.name == k.name; });
  if (kind == Kinds().end()) {
    error = "unknown workload '" + request.name + "'";
    return false;
  }
  w = Workload();
  w.name = kind->name;
  w.bitSizes = kind->bitSizes;
  w.pointCount = request.pointCount != 0 ? request.pointCount : kind->defaultCount;
  if (w.pointCount > uint64_t(INT32_MAX)) {
    error = "at most 2^31 - 1 points: values are signed 32-bit insertion numbers";
    return false;
  }
  w.coordinates.reserve(w.pointCount * w.Dimension());

  // Separate streams, so the points stay the same whatever the query counts are.
  Random pointRandom(request.seed);
  Random queryRandom(request.seed ^ 0x5DEECE66Dull);
  std::unique_ptr<Spread> spread = kind->makeSpread();
  spread->Generate(pointRandom, w);

  uint32_t pointQueries = QueryCount(*spread, w, QueryKind::Point, request.pointQueries);
  for (uint32_t q = 0; q < pointQueries; q++) {
    const uint64_t* p = w.Point(queryRandom.Below(w.pointCount));
    w.pointQueries.insert(w.pointQueries.end(), p, p + w.Dimension());
  }
  AddBoxes(*spread, queryRandom, w, QueryKind::Small, request.smallQueries, w.smallBoxes);
  AddBoxes(*spread, queryRandom, w, QueryKind::Large, request.largeQueries, w.largeBoxes);
  return true;
}
