// The k nearest neighbours of a point: a best-first walk over the cached node records with one priority
// queue of nodes and items, ordered by their exact least distance to the point, so that no node is read
// that the answer does not need. Distances are exact integers at every width (cRecordDistance.h).
//
// Order of the results: by distance, then by the point's coordinates compared as unsigned numbers from
// coordinate 0 on, then by the value as a signed number. The order depends on nothing but the stored items,
// so trees holding the same items answer alike however they were built. Exactly k results, fewer when the
// tree holds fewer; with ties, also every further item at the distance of the k-th; with a largest
// distance, only items within it (a radius query when k is unlimited).
//
// One query object serves one tree at a time and keeps its working room from one query to the next.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/cDistanceMetric.h"
#include "common/cTuple.h"

class cRTree;

struct cNearestOptions {
  static const uint64_t UNLIMITED = ~uint64_t{0};

  eDistanceMetric mMetric = eDistanceMetric::SQUARED_EUCLIDEAN;
  uint64_t mCount = 1;      // k; UNLIMITED for every item within the largest distance
  bool mWithTies = false;   // also every item tied with the k-th
  bool mHasMaxDistance = false;
  std::vector<uint32_t> mMaxDistance;  // little-endian words of the largest distance, when mHasMaxDistance
};

// Results of one or more queries, appended in order: each a leaf item record (point, then value) and its
// distance in a fixed number of little-endian 32-bit words. Clear keeps the room for the next queries.
class cNearestResult {
 public:
  void Clear() { mCount = 0; }
  uint64_t GetCount() const { return mCount; }
  uint32_t GetRecordSize() const { return mRecordSize; }
  uint32_t GetDistanceWords() const { return mDistanceWords; }
  const uint8_t* GetRecord(uint64_t order) const { return mRecords.data() + order * mRecordSize; }
  const uint32_t* GetDistance(uint64_t order) const { return mDistances.data() + order * mDistanceWords; }
  // The value of result `order`.
  int32_t GetValue(uint64_t order) const;

  // The sizes of the results to come; those held must have them already.
  void Shape(uint32_t recordSize, uint32_t distanceWords) {
    mRecordSize = recordSize;
    mDistanceWords = distanceWords;
  }
  // Room for `count` more results, so that their Adds do not move the results held.
  void Reserve(uint64_t count) {
    const uint64_t results = mCount + count;
    if (mRecords.size() < results * mRecordSize) mRecords.resize(static_cast<size_t>(results * mRecordSize));
    if (mDistances.size() < results * mDistanceWords) mDistances.resize(static_cast<size_t>(results * mDistanceWords));
  }
  // Appends a result of its record; its distance goes into the words returned, valid until the next Add.
  uint32_t* Add(const uint8_t* record) {
    if (mRecords.size() < (mCount + 1) * mRecordSize || mDistances.size() < (mCount + 1) * mDistanceWords) {
      Reserve(mCount + 1);  // doubles the room
    }
    std::memcpy(mRecords.data() + mCount * mRecordSize, record, mRecordSize);
    return mDistances.data() + mCount++ * mDistanceWords;
  }

 private:
  std::vector<uint8_t> mRecords;     // room for at least mCount records
  std::vector<uint32_t> mDistances;  // room for at least mCount distances
  uint64_t mCount = 0;
  uint32_t mRecordSize = 0;     // of a leaf item record of the tree's space
  uint32_t mDistanceWords = 0;  // of the largest distance of the space under the last query's metric
};

class cNearestQuery {
 public:
  enum eOutcome {
    COMPLETE,       // every result the tree holds
    DAMAGED,        // the results the intact part of the tree holds; the tree is marked damaged and GetDamage
                    // says what the query met first, and where
    INVALID_QUERY,  // no file, or a point of another space: nothing appended
  };

  cNearestQuery();
  ~cNearestQuery();
  cNearestQuery(const cNearestQuery&) = delete;
  cNearestQuery& operator=(const cNearestQuery&) = delete;

  // Appends the results for `point` to `result`, whose earlier results must come from the same tree and
  // metric. `options.mMaxDistance` may hold any number of words.
  eOutcome Run(cRTree& tree, const cTuple& point, const cNearestOptions& options, cNearestResult& result);
  // After a DAMAGED query: "node 17: its record fails validation".
  const std::string& GetDamage() const { return mDamage; }

 private:
  struct cScratch;
  cScratch* mScratch;  // the queue, the item copies and the wide distances, kept between queries
  std::string mDamage;  // of the last query
};
