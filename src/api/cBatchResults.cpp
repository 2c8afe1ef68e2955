/*
 * Gathers query results into flat arrays that run in step: Add appends a result's value and its
 * point, and AddDistance then appends the distance of that same result. A batch split into parts
 * is joined by Append or AppendInQueryOrder, which shift the offsets and empty the parts. Finish
 * belongs after the joining, because its closing offset would otherwise be taken for one more box.
 */
#include "api/cBatchResults.h"

#include <algorithm>
#include <cstring>

#include "common/cWideUnsigned.h"

namespace {

template <class T>
void ReserveMore(std::vector<T>& items, size_t more) {
  // Reserving just what is needed would reallocate at nearly every call, so the room at least
  // doubles. With 100 items in a full vector, 3 more reserve 200, and 500 more reserve 600.
  if (items.capacity() - items.size() < more) items.reserve(std::max(2 * items.size(), items.size() + more));
}

}  // namespace

bool cBatchResults::Add(const uint8_t* record) {
  const uint32_t bytes = mCodec.GetPointBytes();
  int32_t value;
  // A record is the point's bytes followed by the value, which need not lie aligned there, hence
  // the copy.
  std::memcpy(&value, record + bytes, sizeof value);
  if (mInWords) {
    // Word by word into room kept ahead: a resize would clear the words first, at every result.
    const uint32_t dimension = mCodec.GetDimension();
    ReserveMore(mWords, dimension);
    for (uint32_t d = 0; d < dimension; d++) mWords.push_back(mCodec.ToWord(record, d));
  } else {
    mBytes.insert(mBytes.end(), record, record + bytes);
  }
  mValues.push_back(value);
  return true;
}

void cBatchResults::Append(cBatchResults& part) {
  // Taken before the values are appended, since it is what shifts the offsets: with 10 values
  // here, a part's offsets 0 and 4 become 10 and 14.
  const uint64_t base = mValues.size();
  for (uint64_t offset : part.mOffsets) mOffsets.push_back(base + offset);
  mValues.insert(mValues.end(), part.mValues.begin(), part.mValues.end());
  mWords.insert(mWords.end(), part.mWords.begin(), part.mWords.end());
  mBytes.insert(mBytes.end(), part.mBytes.begin(), part.mBytes.end());
  mDistances.insert(mDistances.end(), part.mDistances.begin(), part.mDistances.end());
  if (part.mDistanceBytes != 0) mDistanceBytes = part.mDistanceBytes;
  // The part keeps its form but loses its distance size, which must be set again before it gathers
  // distances.
  part = part.MakeEmpty();
}

void cBatchResults::Reserve(size_t count) {
  ReserveMore(mValues, count);
  ReserveMore(mWords, mInWords ? count * mCodec.GetDimension() : 0);
  ReserveMore(mBytes, mInWords ? 0 : count * mCodec.GetPointBytes());
  // Makes no room unless SetDistanceBytes was called before.
  ReserveMore(mDistances, count * mDistanceBytes);
}

void cBatchResults::AddDistance(const uint32_t* words, uint32_t count) {
  mDistances.resize(mDistances.size() + mDistanceBytes);
  cWideUnsigned::ToBytes(words, count, mDistances.data() + mDistances.size() - mDistanceBytes, mDistanceBytes);
}

void cBatchResults::AppendInQueryOrder(std::vector<cBatchResults>& parts, const std::vector<size_t>& order) {
  if (order.empty()) {
    for (cBatchResults& part : parts) Append(part);
    return;
  }
  // Each query's results: the part holding them, and where they lie in it.
  struct cBox {
    const cBatchResults* mPart;
    uint64_t mFrom, mTo;
  };
  // `order` must name each query once and have one entry per box in the parts: a query left out
  // would keep a null part, which the copying below follows.
  std::vector<cBox> boxes(order.size());
  size_t position = 0, results = 0;
  for (const cBatchResults& part : parts) {
    const size_t count = part.mOffsets.size();
    for (size_t i = 0; i < count; i++) {
      // An unfinished part has no closing offset, so its last box ends where its values end.
      const uint64_t to = i + 1 < count ? part.mOffsets[i + 1] : part.mValues.size();
      // With order 2, 0, 1 the first box gathered answers query 2 and goes to boxes[2].
      boxes[order[position++]] = {&part, part.mOffsets[i], to};
    }
    results += part.mValues.size();
    if (part.mDistanceBytes != 0) mDistanceBytes = part.mDistanceBytes;
  }
  // The form not in use gets width 0, so its copies below are empty ranges.
  const size_t words = mInWords ? mCodec.GetDimension() : 0;
  const size_t bytes = mInWords ? 0 : mCodec.GetPointBytes();
  mOffsets.reserve(mOffsets.size() + boxes.size());
  mValues.reserve(mValues.size() + results);
  mWords.reserve(mWords.size() + results * words);
  mBytes.reserve(mBytes.size() + results * bytes);
  mDistances.reserve(mDistances.size() + results * mDistanceBytes);
  for (const cBox& box : boxes) {
    const cBatchResults& part = *box.mPart;
    mOffsets.push_back(mValues.size());
    mValues.insert(mValues.end(), part.mValues.begin() + box.mFrom, part.mValues.begin() + box.mTo);
    mWords.insert(mWords.end(), part.mWords.begin() + box.mFrom * words, part.mWords.begin() + box.mTo * words);
    mBytes.insert(mBytes.end(), part.mBytes.begin() + box.mFrom * bytes, part.mBytes.begin() + box.mTo * bytes);
    mDistances.insert(mDistances.end(), part.mDistances.begin() + box.mFrom * mDistanceBytes,
                      part.mDistances.begin() + box.mTo * mDistanceBytes);
  }
  // Only now, as the boxes point into the parts until the last copy is done.
  for (cBatchResults& part : parts) part = part.MakeEmpty();
}
