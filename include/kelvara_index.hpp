// Kelvara's index API for C++: a thin layer over kelvara_index.h, which is the reference for what every
// call does. Objects release what they hold (statuses, options, indexes, results); queries take any
// callable; an exception a visitor throws reaches the caller of the query, never the C library.
// Thread contract as in kelvara_index.h; a cIndex moves but does not copy.
#ifndef KELVARA_INDEX_HPP
#define KELVARA_INDEX_HPP

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "kelvara_index.h"

namespace kelvara {

// A call's outcome: Ok() or a code, a message and the system's code of a failed call (kv_status_system_error).
class cStatus {
 public:
  cStatus() = default;
  // Takes over a C status (null is success) and releases it.
  explicit cStatus(kv_status* status)
      : mCode(kv_status_code(status)), mMessage(kv_status_message(status)), mSystemError(kv_status_system_error(status)) {
    kv_status_free(status);
  }
  cStatus(kv_code code, std::string message) : mCode(code), mMessage(std::move(message)) {}

  bool Ok() const { return mCode == KV_OK; }
  kv_code Code() const { return mCode; }
  const std::string& Message() const { return mMessage; }
  // errno (the GetLastError code on Windows) of the failed system call; 0 when none failed.
  int SystemError() const { return mSystemError; }

 private:
  kv_code mCode = KV_OK;
  std::string mMessage = "OK";
  int mSystemError = 0;
};

// Choices for a nearest-neighbour query; the defaults are kelvara_index.h's.
struct cNearest {
  uint64_t mCount = 1;  // KV_ALL: every point within mMaxDistance
  kv_metric mMetric = KV_SQUARED_EUCLIDEAN;
  bool mWithTies = false;
  std::vector<uint8_t> mMaxDistance;  // least significant byte first; empty: no largest distance
};

// Choices for Create and Open; the defaults are kelvara_index.h's.
struct cOptions {
  uint32_t mNodeSize = 0;
  uint64_t mCacheBytes = 16ull << 20;
  uint32_t mCacheRows = 0;  // non-zero: the cache geometry itself, with mNodesPerRow
  int32_t mNodesPerRow = 4;
  bool mOverwrite = false;
  bool mReadOnly = false;
  uint32_t mBatchThreads = 0;           // a read-only index's batches: 0, one per hardware thread
  uint32_t mBusyTimeout = 5000;         // milliseconds (see Processes in kelvara_index.h)
  bool mReadersOnly = false;            // open read-only sharing the file with readers only
  uint32_t mReadLease = 1000;           // open read-only: microseconds the shared lock outlasts a query
  uint64_t mMapBytes = 0;               // open read-only: bytes of the file the cache misses copy from a view of
  double mFill = 1.0;                   // builds: of each leaf
  uint64_t mSortMemory = 512ull << 20;  // builds: the sort's memory
  uint32_t mBuildThreads = 0;           // builds: the sorts' threads; 0: one per hardware thread
  kv_build_progress mProgress = nullptr;  // builds: told how far they went, with mProgressContext
  void* mProgressContext = nullptr;
};

// The refusal of a vector whose length does not fit the space.
inline cStatus WrongSize(const char* what) {
  return cStatus(KV_INVALID_ARGUMENT, std::string(what) + ": its length does not fit the space");
}

// A kv_options object made from a cOptions for the length of one call.
class cOptionsObject {
 public:
  explicit cOptionsObject(const cOptions& options) : mOptions(kv_options_new()) {
    kv_options_set_node_size(mOptions, options.mNodeSize);
    kv_options_set_cache_bytes(mOptions, options.mCacheBytes);
    kv_options_set_cache_rows(mOptions, options.mCacheRows, options.mNodesPerRow);
    kv_options_set_overwrite(mOptions, options.mOverwrite ? 1 : 0);
    kv_options_set_read_only(mOptions, options.mReadOnly ? 1 : 0);
    kv_options_set_batch_threads(mOptions, options.mBatchThreads);
    kv_options_set_busy_timeout(mOptions, options.mBusyTimeout);
    kv_options_set_readers_only(mOptions, options.mReadersOnly ? 1 : 0);
    kv_options_set_read_lease(mOptions, options.mReadLease);
    kv_options_set_map_bytes(mOptions, options.mMapBytes);
    kv_options_set_fill(mOptions, options.mFill);
    kv_options_set_sort_memory(mOptions, options.mSortMemory);
    kv_options_set_build_threads(mOptions, options.mBuildThreads);
    kv_options_set_build_progress(mOptions, options.mProgress, options.mProgressContext);
  }
  cOptionsObject(const cOptionsObject&) = delete;
  cOptionsObject& operator=(const cOptionsObject&) = delete;
  ~cOptionsObject() { kv_options_free(mOptions); }
  // Null when memory ran out.
  const kv_options* Get() const { return mOptions; }

 private:
  kv_options* mOptions;
};

// The results of QueryBatch: box b's are those from Offsets()[b] up to Offsets()[b + 1].
class cResults {
 public:
  cResults() = default;
  cResults(const cResults&) = delete;
  cResults& operator=(const cResults&) = delete;
  cResults(cResults&& other) noexcept : mResults(std::exchange(other.mResults, nullptr)) {}
  cResults& operator=(cResults&& other) noexcept {
    std::swap(mResults, other.mResults);
    return *this;
  }
  ~cResults() { kv_results_free(mResults); }

  size_t BoxCount() const { return kv_results_box_count(mResults); }
  uint64_t Count() const { return kv_results_count(mResults); }
  const uint64_t* Offsets() const { return kv_results_offsets(mResults); }
  const int32_t* Values() const { return kv_results_values(mResults); }
  // Count() x dimension words; null when there are no results or the batch was in the byte form.
  const uint64_t* Points() const { return kv_results_points(mResults); }
  // Count() x point bytes (QueryBatchBytes); null when there are no results or the batch was in words.
  const uint8_t* PointBytes() const { return kv_results_point_bytes(mResults); }
  // Nearest neighbours: Count() x DistanceBytes() bytes, each distance least significant byte first.
  uint32_t DistanceBytes() const { return kv_results_distance_bytes(mResults); }
  const uint8_t* Distances() const { return kv_results_distances(mResults); }
  // Replaces what this object held.
  kv_results** Receive() {
    kv_results_free(mResults);
    mResults = nullptr;
    return &mResults;
  }

 private:
  kv_results* mResults = nullptr;
};

// An open tree file. Points are in the word form (one uint64_t per coordinate) or, for any space, in the
// byte form (PointBytes() bytes a point, each coordinate least significant byte first).
class cIndex {
 public:
  cIndex() = default;
  cIndex(const cIndex&) = delete;
  cIndex& operator=(const cIndex&) = delete;
  cIndex(cIndex&& other) noexcept : mIndex(std::exchange(other.mIndex, nullptr)) {}
  cIndex& operator=(cIndex&& other) noexcept {
    std::swap(mIndex, other.mIndex);
    return *this;
  }
  // Closes; call Close first to learn whether the last commit succeeded.
  ~cIndex() { Close(); }

  static cStatus Create(const std::string& path, const std::vector<uint32_t>& bits, const cOptions& options,
                        cIndex& index) {
    cOptionsObject made(options);
    index.Close();
    if (made.Get() == nullptr) return cStatus(KV_NO_MEMORY, "out of memory");
    return cStatus(kv_create(path.c_str(), static_cast<uint32_t>(bits.size()), bits.data(), made.Get(), &index.mIndex));
  }
  static cStatus Open(const std::string& path, const cOptions& options, cIndex& index) {
    cOptionsObject made(options);
    index.Close();
    if (made.Get() == nullptr) return cStatus(KV_NO_MEMORY, "out of memory");
    return cStatus(kv_open(path.c_str(), made.Get(), &index.mIndex));
  }

  // Commits and closes; the object then holds no index.
  cStatus Close() { return cStatus(kv_close(std::exchange(mIndex, nullptr))); }
  // Closes without committing: the file goes back to its last commit; the object then holds no index.
  cStatus Rollback() { return cStatus(kv_rollback(std::exchange(mIndex, nullptr))); }
  cStatus Flush() { return cStatus(kv_flush(mIndex)); }

  bool IsOpen() const { return mIndex != nullptr; }
  kv_index* Get() const { return mIndex; }
  uint32_t Dimension() const { return kv_dimension(mIndex); }
  uint32_t Bits(uint32_t dimension) const { return kv_bits(mIndex, dimension); }
  uint32_t PointBytes() const { return kv_point_bytes(mIndex); }
  uint32_t NodeSize() const { return kv_node_size(mIndex); }
  uint32_t InnerCapacity() const { return kv_inner_capacity(mIndex); }
  uint32_t LeafCapacity() const { return kv_leaf_capacity(mIndex); }
  uint64_t Count() const { return kv_count(mIndex); }
  uint32_t Height() const { return kv_height(mIndex); }
  uint64_t InnerNodeCount() const { return kv_inner_node_count(mIndex); }
  uint64_t LeafNodeCount() const { return kv_leaf_node_count(mIndex); }
  uint64_t InnerEntryCount() const { return kv_inner_entry_count(mIndex); }
  // The node cache counts of the queries since the open (kelvara_index.h).
  uint64_t CacheCount(kv_cache_counter counter) const { return kv_cache_count(mIndex, counter); }
  bool IsReadOnly() const { return kv_is_read_only(mIndex) != 0; }

  cStatus Insert(const std::vector<uint64_t>& point, int32_t value) {
    if (point.size() != Dimension()) return WrongSize("point");
    return cStatus(kv_insert(mIndex, point.data(), value));
  }
  cStatus InsertBytes(const std::vector<uint8_t>& point, int32_t value) {
    if (point.size() != PointBytes()) return WrongSize("point");
    return cStatus(kv_insert_bytes(mIndex, point.data(), value));
  }
  // points: values.size() points of Dimension() words each.
  cStatus InsertBatch(const std::vector<uint64_t>& points, const std::vector<int32_t>& values,
                      size_t* inserted = nullptr) {
    if (points.size() != values.size() * Dimension()) return WrongSize("points");
    return cStatus(kv_insert_batch(mIndex, values.size(), points.data(), values.data(), inserted));
  }

  // Removes every copy of the point that carries `value`; `removed` (may be null) receives how many went.
  cStatus Delete(const std::vector<uint64_t>& point, int32_t value, uint64_t* removed = nullptr) {
    if (point.size() != Dimension()) return WrongSize("point");
    return cStatus(kv_delete(mIndex, point.data(), value, removed));
  }
  // Removes every point inside the box.
  cStatus DeleteBox(const std::vector<uint64_t>& low, const std::vector<uint64_t>& high, uint64_t* removed = nullptr) {
    if (low.size() != Dimension() || high.size() != Dimension()) return WrongSize("box corner");
    return cStatus(kv_delete_box(mIndex, low.data(), high.data(), removed));
  }

  // Calls visit(const uint64_t* point, int32_t value) for every point inside the box, up to `limit` (0: no
  // limit); visit returns true to go on, false to stop.
  template <class Visit>
  cStatus Query(const std::vector<uint64_t>& low, const std::vector<uint64_t>& high, Visit&& visit,
                uint64_t limit = 0) {
    if (low.size() != Dimension() || high.size() != Dimension()) return WrongSize("box corner");
    typedef cTrampoline<Visit, const uint64_t*, int32_t> tTrampoline;
    tTrampoline trampoline{visit, nullptr};
    cStatus status(kv_query(mIndex, low.data(), high.data(), limit, &tTrampoline::Call, &trampoline, nullptr));
    if (trampoline.mFailure) std::rethrow_exception(trampoline.mFailure);
    return status;
  }
  // As Query in the byte form: visit(const uint8_t* point, int32_t value).
  template <class Visit>
  cStatus QueryBytes(const std::vector<uint8_t>& low, const std::vector<uint8_t>& high, Visit&& visit,
                     uint64_t limit = 0) {
    if (low.size() != PointBytes() || high.size() != PointBytes()) return WrongSize("box corner");
    typedef cTrampoline<Visit, const uint8_t*, int32_t> tTrampoline;
    tTrampoline trampoline{visit, nullptr};
    cStatus status(kv_query_bytes(mIndex, low.data(), high.data(), limit, &tTrampoline::Call, &trampoline, nullptr));
    if (trampoline.mFailure) std::rethrow_exception(trampoline.mFailure);
    return status;
  }
  template <class Visit>
  cStatus Find(const std::vector<uint64_t>& point, Visit&& visit, uint64_t limit = 0) {
    return Query(point, point, std::forward<Visit>(visit), limit);
  }
  // The values inside the box, in the query's order.
  cStatus Values(const std::vector<uint64_t>& low, const std::vector<uint64_t>& high, std::vector<int32_t>& values,
                 uint64_t limit = 0) {
    values.clear();
    return Query(low, high, [&](const uint64_t*, int32_t value) { return values.push_back(value), true; }, limit);
  }
  cStatus CountBox(const std::vector<uint64_t>& low, const std::vector<uint64_t>& high, uint64_t& count) {
    count = 0;
    if (low.size() != Dimension() || high.size() != Dimension()) return WrongSize("box corner");
    return cStatus(kv_query(mIndex, low.data(), high.data(), 0, nullptr, nullptr, &count));
  }
  // The smallest box holding every point into `low` and `high`; `empty` tells a tree without points, which
  // leaves them empty.
  cStatus Bounds(std::vector<uint64_t>& low, std::vector<uint64_t>& high, bool& empty) {
    low.assign(Dimension(), 0);
    high.assign(Dimension(), 0);
    int none = 1;
    cStatus status(kv_bounds(mIndex, low.data(), high.data(), &none));
    empty = none != 0;
    if (empty) {
      low.clear();
      high.clear();
    }
    return status;
  }
  // lows and highs: the boxes' corners, Dimension() words each.
  cStatus QueryBatch(const std::vector<uint64_t>& lows, const std::vector<uint64_t>& highs, cResults& results,
                     uint64_t limit = 0) {
    if (lows.size() != highs.size() || Dimension() == 0 || lows.size() % Dimension() != 0) return WrongSize("corners");
    return cStatus(kv_query_batch(mIndex, lows.size() / Dimension(), lows.data(), highs.data(), limit,
                                  results.Receive()));
  }
  // As QueryBatch in the byte form: the corners PointBytes() bytes each, the results' points in PointBytes().
  cStatus QueryBatchBytes(const std::vector<uint8_t>& lows, const std::vector<uint8_t>& highs, cResults& results,
                          uint64_t limit = 0) {
    if (lows.size() != highs.size() || PointBytes() == 0 || lows.size() % PointBytes() != 0) {
      return WrongSize("corners");
    }
    return cStatus(kv_query_batch_bytes(mIndex, lows.size() / PointBytes(), lows.data(), highs.data(), limit,
                                        results.Receive()));
  }
  // Calls visit(const kv_node& node) for every node down to `levels` levels from the root (0: all), a
  // leaf with its points when `withPoints`; visit returns true to go on, false to stop.
  template <class Visit>
  cStatus Walk(Visit&& visit, uint32_t levels = 0, bool withPoints = false) {
    auto byReference = [&](const kv_node* node) { return visit(*node); };
    typedef cTrampoline<decltype(byReference), const kv_node*> tTrampoline;
    tTrampoline trampoline{byReference, nullptr};
    cStatus status(kv_walk(mIndex, levels, withPoints ? 1 : 0, &tTrampoline::Call, &trampoline));
    if (trampoline.mFailure) std::rethrow_exception(trampoline.mFailure);
    return status;
  }
  // The nearest neighbours of each of the points (Dimension() words each), nearest first, query q's from
  // Offsets()[q] up to Offsets()[q + 1].
  cStatus NearestBatch(const std::vector<uint64_t>& points, const cNearest& nearest, cResults& results) {
    if (Dimension() == 0 || points.size() % Dimension() != 0) return WrongSize("points");
    kv_nearest_options* options = kv_nearest_options_new();
    if (options == nullptr) return cStatus(KV_NO_MEMORY, "out of memory");
    kv_nearest_options_set_count(options, nearest.mCount);
    kv_nearest_options_set_metric(options, nearest.mMetric);
    kv_nearest_options_set_ties(options, nearest.mWithTies ? 1 : 0);
    if (!nearest.mMaxDistance.empty()) {
      kv_nearest_options_set_max_distance(options, nearest.mMaxDistance.data(), nearest.mMaxDistance.size());
    }
    cStatus status(kv_nearest_batch(mIndex, points.size() / Dimension(), points.data(), options, results.Receive()));
    kv_nearest_options_free(options);
    return status;
  }

 private:
  // Carries a callable through a C visitor taking TArguments; what it throws waits here until the call
  // returns.
  template <class Visit, class... TArguments>
  struct cTrampoline {
    Visit& mVisit;
    std::exception_ptr mFailure;
    static int Call(void* context, TArguments... arguments) {
      cTrampoline& self = *static_cast<cTrampoline*>(context);
      try {
        return self.mVisit(arguments...) ? 0 : 1;
      } catch (...) {
        self.mFailure = std::current_exception();
        return 1;
      }
    }
  };

  kv_index* mIndex = nullptr;
};

// A bulk build (kelvara_index.h): points added in any number of calls, the packed tree written by Finish.
// Destroying a builder that was not finished gives the build up; the file stays as it was.
class cBuilder {
 public:
  cBuilder() = default;
  cBuilder(const cBuilder&) = delete;
  cBuilder& operator=(const cBuilder&) = delete;
  cBuilder(cBuilder&& other) noexcept
      : mBuilder(std::exchange(other.mBuilder, nullptr)), mDimension(other.mDimension) {}
  cBuilder& operator=(cBuilder&& other) noexcept {
    std::swap(mBuilder, other.mBuilder);
    std::swap(mDimension, other.mDimension);
    return *this;
  }
  ~cBuilder() { Abort(); }

  static cStatus Open(const std::string& path, const std::vector<uint32_t>& bits, const cOptions& options,
                      cBuilder& builder) {
    cOptionsObject made(options);
    builder.Abort();
    if (made.Get() == nullptr) return cStatus(KV_NO_MEMORY, "out of memory");
    builder.mDimension = static_cast<uint32_t>(bits.size());
    return cStatus(kv_builder_open(path.c_str(), builder.mDimension, bits.data(), made.Get(), &builder.mBuilder));
  }
  // Builds `path` from `values.size()` points of bits.size() words each, all at once.
  static cStatus Build(const std::string& path, const std::vector<uint32_t>& bits, const std::vector<uint64_t>& points,
                       const std::vector<int32_t>& values, const cOptions& options) {
    if (points.size() != values.size() * bits.size()) return WrongSize("points");
    cOptionsObject made(options);
    if (made.Get() == nullptr) return cStatus(KV_NO_MEMORY, "out of memory");
    return cStatus(kv_build(path.c_str(), static_cast<uint32_t>(bits.size()), bits.data(), values.size(),
                            points.data(), values.data(), made.Get()));
  }

  // Repacks the tree file `path` from its own points, in its place (kv_rebuild); `points` (when given)
  // receives the points of the new tree.
  static cStatus Rebuild(const std::string& path, const cOptions& options, uint64_t* points = nullptr) {
    cOptionsObject made(options);
    if (made.Get() == nullptr) return cStatus(KV_NO_MEMORY, "out of memory");
    return cStatus(kv_rebuild(path.c_str(), made.Get(), points));
  }

  cStatus Add(const std::vector<uint64_t>& point, int32_t value) {
    if (point.size() != mDimension) return WrongSize("point");
    return cStatus(kv_builder_add(mBuilder, point.data(), value));
  }
  // points: values.size() points of the space's dimension in words each.
  cStatus AddBatch(const std::vector<uint64_t>& points, const std::vector<int32_t>& values) {
    if (points.size() != values.size() * mDimension) return WrongSize("points");
    return cStatus(kv_builder_add_batch(mBuilder, values.size(), points.data(), values.data()));
  }
  uint64_t Count() const { return kv_builder_count(mBuilder); }
  // Writes the tree; the object then holds no build, whatever the outcome.
  cStatus Finish() { return cStatus(kv_builder_finish(std::exchange(mBuilder, nullptr))); }
  void Abort() { kv_builder_abort(std::exchange(mBuilder, nullptr)); }
  bool IsOpen() const { return mBuilder != nullptr; }

 private:
  kv_builder* mBuilder = nullptr;
  uint32_t mDimension = 0;
};

}  // namespace kelvara

#endif  // KELVARA_INDEX_HPP
