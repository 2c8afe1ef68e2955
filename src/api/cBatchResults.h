// The results of a batch of box or nearest-neighbour queries, gathered as they come: every query's results
// back to back, the points in the form the batch was asked in, where each query's results begin, and for
// nearest neighbours the distances. kv_results is this.
#pragma once

#include <cstdint>
#include <vector>

#include "api/cBoxSink.h"
#include "api/cPointCodec.h"
#include "kelvara_index.h"

class cBatchResults : public cBoxSink {
 public:
  cBatchResults(const cPointCodec& codec, bool inWords) : mCodec(codec), mInWords(inWords) {}

  void BeginBox(size_t) override { mOffsets.push_back(mValues.size()); }
  bool Add(const uint8_t* record) override;
  // After the last box: closes the offsets.
  void Finish() { mOffsets.push_back(mValues.size()); }
  // Nearest neighbours: each result's distance takes `bytes` bytes.
  void SetDistanceBytes(uint32_t bytes) { mDistanceBytes = bytes; }
  // Room for `count` more results, growing geometrically: a query that knows its results' number asks it
  // before adding them.
  void Reserve(size_t count);
  // The distance of the result added last, in `count` little-endian 32-bit words.
  void AddDistance(const uint32_t* words, uint32_t count);
  // An object without results for the same space and point form, to gather part of a batch apart.
  cBatchResults MakeEmpty() const { return cBatchResults(mCodec, mInWords); }
  // Appends the boxes of `part`, an unfinished object of the same form, with their results; `part` is left
  // empty.
  void Append(cBatchResults& part);
  // Appends the boxes of `parts`, unfinished objects of the same form whose boxes one after the other
  // answer the queries order[0], order[1] and so on, in the queries' order; an empty `order` appends them
  // as they are. The parts are left empty.
  void AppendInQueryOrder(std::vector<cBatchResults>& parts, const std::vector<size_t>& order);

  size_t GetBoxCount() const { return mOffsets.empty() ? 0 : mOffsets.size() - 1; }
  const std::vector<uint64_t>& GetOffsets() const { return mOffsets; }
  const std::vector<int32_t>& GetValues() const { return mValues; }
  // Null in the form not asked for, and when there are no results.
  const uint64_t* GetWords() const { return mInWords && !mWords.empty() ? mWords.data() : nullptr; }
  const uint8_t* GetBytes() const { return !mInWords && !mBytes.empty() ? mBytes.data() : nullptr; }
  uint32_t GetDistanceBytes() const { return mDistanceBytes; }
  const uint8_t* GetDistances() const { return mDistances.empty() ? nullptr : mDistances.data(); }

 private:
  cPointCodec mCodec;
  bool mInWords;
  std::vector<uint64_t> mOffsets;  // per box and one past the last: its first result
  std::vector<int32_t> mValues;
  std::vector<uint64_t> mWords;  // in the word form: dimension words per result
  std::vector<uint8_t> mBytes;   // in the byte form: point bytes per result
  uint32_t mDistanceBytes = 0;   // per result; 0 for box queries
  std::vector<uint8_t> mDistances;
};

struct kv_results : cBatchResults {
  using cBatchResults::cBatchResults;
};
