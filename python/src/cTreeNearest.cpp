// Tree.nearest and Tree.nearest_many: the query's options from Python's arguments, its results as numpy.
#include <string>

#include "Arguments.h"
#include "cOwnedResults.h"
#include "cTree.h"

namespace py = pybind11;

namespace {

// Names match exactly, so 'L2' raises ValueError just as an unknown name does.
kv_metric ReadMetric(const std::string& metric) {
  if (metric == "l2") return KV_SQUARED_EUCLIDEAN;
  if (metric == "l1") return KV_MANHATTAN;
  if (metric == "linf") return KV_CHEBYSHEV;
  throw py::value_error("metric: '" + metric +
                        "' is none of 'l2' (squared Euclidean), 'l1' (Manhattan) and 'linf' (Chebyshev)");
}

// The options of one query, owned for its length.
class cNearestSettings {
 public:
  cNearestSettings(py::handle k, py::handle maxDistance, const std::string& metric, bool ties)
      : mOptions(kv_nearest_options_new()) {
    if (mOptions == nullptr) throw std::bad_alloc();
    // KV_ALL stands for no limit and is what None becomes; an explicit k is capped one below it,
    // so that no number a caller passes can be mistaken for it.
    kv_nearest_options_set_count(mOptions, k.is_none() ? KV_ALL : ReadCount(k, "k", KV_ALL - 1));
    kv_nearest_options_set_metric(mOptions, ReadMetric(metric));
    kv_nearest_options_set_ties(mOptions, ties ? 1 : 0);
    // With None the setter is not called at all, and the options keep the limit they were created
    // with.
    if (!maxDistance.is_none()) {
      const std::string bytes = ReadUnsignedBytes(maxDistance, "max_distance");
      kv_nearest_options_set_max_distance(mOptions, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
  }
  // A copy would hold the same pointer, and the two destructors would free it twice.
  cNearestSettings(const cNearestSettings&) = delete;
  cNearestSettings& operator=(const cNearestSettings&) = delete;
  ~cNearestSettings() { kv_nearest_options_free(mOptions); }
  const kv_nearest_options* Get() const { return mOptions; }

 private:
  kv_nearest_options* mOptions;
};

}  // namespace

py::tuple cTree::Nearest(py::handle point, py::handle k, py::handle maxDistance, const std::string& metric,
                         bool ties) {
  const cPointBuffer at = mPoints.Read(point, "point", true);
  // Built before Run, since reading k and maxDistance touches Python objects and may raise, which
  // needs the GIL. As a local of this frame it outlives the call that uses its pointer.
  const cNearestSettings settings(k, maxDistance, metric, ties);
  cOwnedResults results;
  Run([&](kv_index* index) {
    return mPoints.IsWide() ? kv_nearest_bytes(index, at.mBytes.data(), settings.Get(), results.Slot())
                            : kv_nearest(index, at.mWords.data(), settings.Get(), results.Slot());
  });
  // The numpy arrays are made only here, after Run has taken the GIL back and raised any failure.
  return py::make_tuple(results.Values(), results.Distances(), results.Points(mPoints));
}

py::tuple cTree::NearestMany(py::handle points, py::handle k, py::handle maxDistance, const std::string& metric,
                             bool ties) {
  const cPointBuffer given = mPoints.Read(points, "points");
  const cNearestSettings settings(k, maxDistance, metric, ties);
  cOwnedResults results;
  // The whole batch is a single index call under one hold of the shared lock, unlike Delete, which
  // makes one call for each point.
  Run([&](kv_index* index) {
    return mPoints.IsWide()
               ? kv_nearest_batch_bytes(index, given.mCount, given.mBytes.data(), settings.Get(), results.Slot())
               : kv_nearest_batch(index, given.mCount, given.mWords.data(), settings.Get(), results.Slot());
  });
  return py::make_tuple(results.Values(), results.Distances(), results.Offsets());
}
