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

void cBatchResults::AppendInQueryOrder(const cBatchResults& along, const std::vector<size_t>& order) {
  const size_t boxes = along.mOffsets.size();
  std::vector<size_t> position(boxes);
  for (size_t i = 0; i < boxes; i++) position[order.empty() ? i : order[i]] = i;
  const size_t words = mInWords ? mCodec.GetDimension() : 0;
  const size_t bytes = mInWords ? 0 : mCodec.GetPointBytes();
  if (along.mDistanceBytes != 0) mDistanceBytes = along.mDistanceBytes;
  mValues.reserve(mValues.size() + along.mValues.size());
  mWords.reserve(mWords.size() + along.mWords.size());
  mBytes.reserve(mBytes.size() + along.mBytes.size());
  mDistances.reserve(mDistances.size() + along.mDistances.size());
  for (size_t q = 0; q < boxes; q++) {
    const size_t p = position[q];
    const uint64_t from = along.mOffsets[p];
    const uint64_t to = p + 1 < boxes ? along.mOffsets[p + 1] : along.mValues.size();
    mOffsets.push_back(mValues.size());
    mValues.insert(mValues.end(), along.mValues.begin() + from, along.mValues.begin() + to);
    mWords.insert(mWords.end(), along.mWords.begin() + from * words, along.mWords.begin() + to * words);
    mBytes.insert(mBytes.end(), along.mBytes.begin() + from * bytes, along.mBytes.begin() + to * bytes);
    mDistances.insert(mDistances.end(), along.mDistances.begin() + from * mDistanceBytes,
                      along.mDistances.begin() + to * mDistanceBytes);
  }
}
