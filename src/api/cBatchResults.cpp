#include "api/cBatchResults.h"

#include <cstring>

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
