// Unsigned integer of a configurable bit width, held as little-endian 32-bit words: one coordinate.
// Bits at positions >= the width stay zero (a record read and a width change are the exceptions).
#pragma once

#include <cstdint>

#include "common/cArray.h"

class cStream;

class cBitString {
 public:
  cBitString();
  explicit cBitString(uint32_t bits);
  cBitString(const cBitString& other);
  ~cBitString() = default;
  // Takes the other's width and value.
  cBitString& operator=(const cBitString& other);

  // The value is unspecified afterwards.
  void SetBitLength(uint32_t bits);
  void UpdateLastWordMask();
  void Clear();
  // Word 0 := value (masked when the number has one word); higher words are kept.
  void SetInt(uint32_t value);
  void GenerateRandom();

  // 1, 0 or -1; both numbers have the same width.
  int Compare(const cBitString& other) const;
  bool operator==(const cBitString& other) const { return Compare(other) == 0; }
  bool operator!=(const cBitString& other) const { return Compare(other) != 0; }
  bool operator>(const cBitString& other) const { return Compare(other) > 0; }
  bool operator>=(const cBitString& other) const { return Compare(other) >= 0; }
  bool operator<(const cBitString& other) const { return Compare(other) < 0; }
  bool operator<=(const cBitString& other) const { return Compare(other) <= 0; }

  void Print(int mode, const char* suffix) const;
  // Record: the low `GetByteLength()` bytes of the words, least significant first.
  bool Write(cStream* stream) const;
  bool Read(cStream* stream);
  // No bit at or above the width is set; a record read may break this, nothing else does.
  bool FitsWidth() const { return mWordCount == 0 || (mWords[mWordCount - 1] & ~mLastWordMask) == 0; }

  uint32_t GetBitLength() const { return mBitLength; }
  uint32_t GetByteLength() const { return mByteLength; }
  uint32_t GetWordCount() const { return mWordCount; }
  uint32_t GetLastWordMask() const { return mLastWordMask; }
  uint32_t GetWord(uint32_t order) const { return mWords[order]; }
  // The caller keeps bits above the width zero.
  void SetWord(uint32_t order, uint32_t value) { mWords[order] = value; }

 private:
  cArray<uint32_t> mWords;  // word i holds bits 32i .. 32i+31
  uint32_t mBitLength;
  uint32_t mByteLength;    // bytes of the record
  uint32_t mWordCount;     // words that carry the value
  uint32_t mLastWordMask;  // valid bits of the top word

  void MaskTopWord();
};
