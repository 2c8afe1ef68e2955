/*
 * Hands the visitor either the decoded words or the raw record, and turns its answer into Add's
 * "go on" result.
 */
#include "api/cVisitSink.h"

#include <cstring>

cVisitSink::cVisitSink(const cPointCodec& codec, kv_visitor visitor, void* context)
    : mCodec(codec), mVisitor(visitor), mContext(context) {
  mWords.Resize(codec.GetDimension());
}

cVisitSink::cVisitSink(const cPointCodec& codec, kv_byte_visitor visitor, void* context)
    : mCodec(codec), mByteVisitor(visitor), mContext(context) {}

bool cVisitSink::Add(const uint8_t* record) {
  // Counted before the visitor runs, so the result that stops the query is included.
  mFound++;
  int32_t value;
  std::memcpy(&value, record + mCodec.GetPointBytes(), sizeof value);
  if (mVisitor != nullptr) {
    mCodec.ToWords(record, mWords.GetArray());
    return mVisitor(mContext, mWords.GetArray(), value) == 0;
  }
  return mByteVisitor == nullptr || mByteVisitor(mContext, record, value) == 0;
}
