// How the points of one space cross the C boundary: the word form (one uint64_t per coordinate) and the
// byte form (each coordinate in ceil(bits / 8) bytes, least significant first, as the tree stores it) to
// and from the records the tree works with. Checks that every coordinate fits its dimension's width.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/cStatus.h"
#include "common/cSpaceDescriptor.h"
#include "common/cTuple.h"

class cPointCodec {
 public:
  static const uint32_t NO_DIMENSION = 0xFFFFFFFFu;

  cPointCodec() = default;
  explicit cPointCodec(const cSpaceDescriptor& space);

  uint32_t GetDimension() const { return static_cast<uint32_t>(mBits.size()); }
  uint32_t GetBits(uint32_t order) const { return order < mBits.size() ? mBits[order] : 0; }
  uint32_t GetPointBytes() const { return mPointBytes; }

  // Success when every dimension fits a word; else an invalid argument naming the first that does not.
  cStatus CheckWordForm() const;
  bool HasWordForm() const { return mFirstWide == NO_DIMENSION; }
  // Point `words` into `bytes` (GetPointBytes of them). An invalid argument naming `what` ("point 3") and
  // the coordinate when a coordinate has bits above its width; `bytes` is then unspecified.
  cStatus FromWords(const uint64_t* words, uint8_t* bytes, const std::string& what) const;
  // The first dimension whose coordinate in `words` has bits above its width; NO_DIMENSION when none has.
  uint32_t FindOverflow(const uint64_t* words) const;
  // As FromWords, checking only.
  cStatus CheckWords(const uint64_t* words, const std::string& what) const;
  // Point `words`, which fit their widths, into `bytes`.
  void ToBytes(const uint64_t* words, uint8_t* bytes) const;
  // Point `words`, which fit their widths, into `tuple` of this space, as the tuple would read its record;
  // every dimension fits a word.
  void ToTuple(const uint64_t* words, cTuple& tuple) const;
  // As FromWords, checking a point given in the byte form.
  cStatus CheckBytes(const uint8_t* bytes, const std::string& what) const;
  // A point of this space in the byte form into the word form; every dimension fits a word.
  void ToWords(const uint8_t* bytes, uint64_t* words) const;
  // Coordinate `order` of such a point as a word. Inline: a batch asks it of every coordinate it gives.
  uint64_t ToWord(const uint8_t* bytes, uint32_t order) const {
    const uint8_t* coordinate = bytes + mOffsets[order];
    uint64_t word = 0;
    for (uint32_t b = mLengths[order]; b-- > 0;) word = word << 8 | coordinate[b];
    return word;
  }

 private:
  cStatus Overflow(const std::string& what, uint32_t order) const;

  std::vector<uint32_t> mBits;     // per dimension
  std::vector<uint32_t> mOffsets;  // per dimension: where its bytes start in a point
  std::vector<uint32_t> mLengths;  // per dimension: its bytes in a point
  uint32_t mPointBytes = 0;
  uint32_t mFirstWide = NO_DIMENSION;  // the first dimension wider than a word, found once: every query asks
};
