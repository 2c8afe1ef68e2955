// Hands each result of a query to a host's visitor, its point in the word or the byte form; without a
// visitor it only counts. The visitor's non-zero answer stops the query.
#pragma once

#include <cstdint>

#include "api/cBoxSink.h"
#include "api/cPointCodec.h"
#include "common/cArray.h"
#include "kelvara_index.h"

class cVisitSink final : public cBoxSink {
 public:
  cVisitSink(const cPointCodec& codec, kv_visitor visitor, void* context);
  cVisitSink(const cPointCodec& codec, kv_byte_visitor visitor, void* context);

  void BeginBox(size_t) override {}
  bool Add(const uint8_t* record) override;
  uint64_t GetFound() const { return mFound; }

 private:
  const cPointCodec& mCodec;
  kv_visitor mVisitor = nullptr;
  kv_byte_visitor mByteVisitor = nullptr;
  void* mContext;
  cArray<uint64_t, 8> mWords;  // the point of the current result in the word form, inline up to 8 dimensions
  uint64_t mFound = 0;
};
