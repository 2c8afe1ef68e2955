#include "api/cBatchResults.h"

#include <cstring>

#include "common/cWideUnsigned.h"

bool cBatchResults::Add(const uint8_t* record) {
  const uint32_t bytes = mCodec.GetPointBytes();
  int32_t value;
  std::memcpy(&value, record + bytes, sizeof value);
  if (mInWords) {
    mWords.resize(mWords.size() + mCodec.GetDimension());
    mCodec.ToWords(record, mWords.data() + mWords.size() - mCodec.GetDimension());
  } else {
    mBytes.insert(mBytes.end(), record, record + bytes);
  }
  mValues.push_back(value);
  return true;
}

void cBatchResults::Append(cBatchResults& part) {
  const uint64_t base = mValues.size();
  for (uint64_t offset : part.mOffsets) mOffsets.push_back(base + offset);
  mValues.insert(mValues.end(), part.mValues.begin(), part.mValues.end());
  mWords.insert(mWords.end(), part.mWords.begin(), part.mWords.end());
  mBytes.insert(mBytes.end(), part.mBytes.begin(), part.mBytes.end());
  mDistances.insert(mDistances.end(), part.mDistances.begin(), part.mDistances.end());
  if (part.mDistanceBytes != 0) mDistanceBytes = part.mDistanceBytes;
  part = part.MakeEmpty();
}

void cBatchResults::AddDistance(const uint32_t* words, uint32_t count) {
  mDistances.resize(mDistances.size() + mDistanceBytes);
  cWideUnsigned::ToBytes(words, count, mDistances.data() + mDistances.size() - mDistanceBytes, mDistanceBytes);
}
