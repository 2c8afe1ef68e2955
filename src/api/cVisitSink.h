// Hands each result of a query to a host's visitor, its point in the word or the byte form; without a
// visitor it only counts. The visitor's non-zero answer stops the query.
#pragma once

#include <cstdint>
#include <vector>

#include "api/cBoxSink.h"
#include "api/cPointCodec.h"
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
  std::vector<uint64_t> mWords;  // the point of the current result in the word form
  uint64_t mFound = 0;
};
