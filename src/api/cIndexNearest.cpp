// cIndex::Nearest: the nearest-neighbour queries of the index API over the tree's nearest walk.
#include <string>

#include "api/cIndex.h"
#include "api/cLocalityOrder.h"
#include "common/cWideUnsigned.h"

namespace {

// The engine's options for the host's, or an invalid argument naming what is wrong.
cStatus Translate(const kv_nearest_options& choice, cNearestOptions& options) {
  // Refused before any search: going on without the bound could return neighbours farther away
  // than the host allowed.
  if (choice.mLostMaxDistance) return cStatus(KV_NO_MEMORY, "max distance: no memory was left to keep it");
  switch (choice.mMetric) {
    case KV_SQUARED_EUCLIDEAN:
      options.mMetric = eDistanceMetric::SQUARED_EUCLIDEAN;
      break;
    case KV_MANHATTAN:
      options.mMetric = eDistanceMetric::MANHATTAN;
      break;
    case KV_CHEBYSHEV:
      options.mMetric = eDistanceMetric::CHEBYSHEV;
      break;
    default:
      return cStatus(KV_INVALID_ARGUMENT, "metric: " + std::to_string(choice.mMetric) +
                                              " is none of KV_SQUARED_EUCLIDEAN, KV_MANHATTAN, KV_CHEBYSHEV");
  }
  options.mCount = choice.mCount == KV_ALL ? cNearestOptions::UNLIMITED : choice.mCount;
  options.mWithTies = choice.mWithTies;
  options.mHasMaxDistance = choice.mHasMaxDistance;
  const uint32_t length = static_cast<uint32_t>(choice.mMaxDistance.size());
  // WordsFor takes bits, hence the 8: a distance of 5 bytes asks for room for 40 bits.
  options.mMaxDistance.assign(cWideUnsigned::WordsFor(8 * length), 0);
  cWideUnsigned::FromBytes(choice.mMaxDistance.data(), length, options.mMaxDistance.data(),
                           static_cast<uint32_t>(options.mMaxDistance.size()));
  return cStatus();
}

}  // namespace

// The options and every point are checked and converted before the first search. The runs that
// Spread starts, on several threads for a read-only index, then only read `options` and `records`;
// each run has its own query, result and tuple.
cStatus cIndex::Nearest(size_t count, const cPointArray& points, const kv_nearest_options& choice,
                        cBatchResults& results) {
  return Shared("nearest", [&](cRTree& tree) {
    cNearestOptions options;
    cStatus status = Translate(choice, options);
    std::vector<uint8_t> records;
    if (status.IsOk()) status = EncodePoints(count, points, records);
    if (!status.IsOk()) return status;
    const uint32_t bytes = mCodec.GetPointBytes();
    cLocalityOrder order(mCodec.GetDimension());
    cTuple queried(mHeader.GetSpaceDescriptor());
    // A single point skips the loop and leaves the order empty, which Spread takes as the queries'
    // own order.
    for (size_t q = 0; q < count && count > 1; q++) {
      ToTuple(records.data() + q * bytes, queried);
      // A point is passed as both corners of a box, so the centre is the point itself: for 5 and
      // 5, Add computes 2 + 2 + 1 = 5.
      order.Add(queried, queried);
    }
    return Spread(tree, count, order.Take(), results, [&](cRTree& on, const std::vector<size_t>& along, size_t from,
                                                          size_t to, cBatchResults& part) {
      cNearestQuery query;  // its working room serves every point of the run
      cNearestResult found;
      cTuple point(mHeader.GetSpaceDescriptor());
      std::string firstDamage;
      for (size_t position = from; position < to; position++) {
        // With `along` = {2, 0, 1}, position 0 runs point 2. From here on `q` names the point, so
        // boxes and messages keep the caller's numbering whatever order the run takes.
        const size_t q = along.empty() ? position : along[position];
        ToTuple(records.data() + q * bytes, point);
        found.Clear();
        const cNearestQuery::eOutcome outcome = query.Run(on, point, options, found);
        // Damage does not end the run: the first message is kept and the later points are still
        // searched.
        if (outcome == cNearestQuery::DAMAGED && firstDamage.empty()) {
          firstDamage = (count == 1 ? "" : "point " + std::to_string(q) + ": ") + query.GetDamage();
        }
        // A damaged point gets its box too, filled with whatever was found; the status below calls
        // such results incomplete.
        part.BeginBox(q);
        part.SetDistanceBytes(static_cast<uint32_t>(found.GetDistanceWords() * sizeof(uint32_t)));
        part.Reserve(found.GetCount());
        for (uint64_t i = 0; i < found.GetCount(); i++) {
          part.Add(found.GetRecord(i));
          part.AddDistance(found.GetDistance(i), found.GetDistanceWords());
        }
      }
      if (firstDamage.empty()) return cStatus();
      return FileFailure("nearest", firstDamage + "; the results given are incomplete");
    });
  });
}
