// The results of a batch of box queries, gathered as they come: every box's results back to back, the
// points in the form the batch was asked in, and where each box's results begin. kv_results is this.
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

  size_t GetBoxCount() const { return mOffsets.empty() ? 0 : mOffsets.size() - 1; }
  const std::vector<uint64_t>& GetOffsets() const { return mOffsets; }
  const std::vector<int32_t>& GetValues() const { return mValues; }
  // Null in the form not asked for, and when there are no results.
  const uint64_t* GetWords() const { return mInWords && !mWords.empty() ? mWords.data() : nullptr; }
  const uint8_t* GetBytes() const { return !mInWords && !mBytes.empty() ? mBytes.data() : nullptr; }

 private:
  cPointCodec mCodec;
  bool mInWords;
  std::vector<uint64_t> mOffsets;  // per box and one past the last: its first result
  std::vector<int32_t> mValues;
  std::vector<uint64_t> mWords;  // in the word form: dimension words per result
  std::vector<uint8_t> mBytes;   // in the byte form: point bytes per result
};

struct kv_results : cBatchResults {
  using cBatchResults::cBatchResults;
};
