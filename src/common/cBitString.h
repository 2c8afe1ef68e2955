// Unsigned integer of a configurable bit width, held as little-endian 32-bit words: one coordinate.
// Bits at positions >= the width stay zero (a record read and a width change are the exceptions).
// Room for 8 words lives inside the object, so a coordinate of up to 256 bits takes no heap block.
#pragma once

#include <cstdint>

#include "common/cArray.h"
#include "common/cAssert.h"
#include "stream/cStream.h"

class cBitString {
 public:
  cBitString();
  explicit cBitString(uint32_t bits);
  cBitString(const cBitString& other);
  ~cBitString() = default;
  // Takes the other's width and value; between equal widths only the words are copied.
  cBitString& operator=(const cBitString& other) {
    if (other.mBitLength != mBitLength) SetBitLength(other.mBitLength);
    uint32_t* mine = mWords.GetArray();
    const uint32_t* theirs = other.mWords.GetArray();
    if (mWordCount == 1) {
      mine[0] = theirs[0] & mLastWordMask;
    } else {
      for (uint32_t i = 0; i < mWordCount; i++) mine[i] = theirs[i];
      MaskTopWord();
    }
    return *this;
  }

  // The value is unspecified afterwards.
  void SetBitLength(uint32_t bits);
  void UpdateLastWordMask();
  void Clear();
  // Word 0 := value (masked when the number has one word); higher words are kept.
  void SetInt(uint32_t value);
  void GenerateRandom();

  // 1, 0 or -1; both numbers have the same width.
  int Compare(const cBitString& other) const {
    KELVARA_ASSERT(mWordCount <= other.mWords.Count(), "Index < (int)m_Count", "common/cArray");
    const uint32_t* mine = mWords.GetArray();
    const uint32_t* theirs = other.mWords.GetArray();
    if (mWordCount == 1) return mine[0] > theirs[0] ? 1 : (mine[0] < theirs[0] ? -1 : 0);
    for (uint32_t i = mWordCount; i-- > 0;) {
      if (mine[i] != theirs[i]) return mine[i] > theirs[i] ? 1 : -1;
    }
    return 0;
  }
  bool operator==(const cBitString& other) const { return Compare(other) == 0; }
  bool operator!=(const cBitString& other) const { return Compare(other) != 0; }
  bool operator>(const cBitString& other) const { return Compare(other) > 0; }
  bool operator>=(const cBitString& other) const { return Compare(other) >= 0; }
  bool operator<(const cBitString& other) const { return Compare(other) < 0; }
  bool operator<=(const cBitString& other) const { return Compare(other) <= 0; }

  void Print(int mode, const char* suffix) const;
  // Record: the low `GetByteLength()` bytes of the words, least significant first.
  bool Write(cStream* stream) const { return WriteTo(*stream); }
  bool Read(cStream* stream) { return ReadFrom(*stream); }
  // The same record through any stream type; a final memory stream makes the calls direct.
  // A number that never had words still hands the stream a valid (empty) buffer.
  template <class TStream>
  bool WriteTo(TStream& stream) const {
    const uint32_t noWords = 0;
    return stream.Write(mWords.GetArray() ? mWords.GetArray() : &noWords, mByteLength);
  }
  template <class TStream>
  bool ReadFrom(TStream& stream) {
    uint32_t noWords = 0;
    return stream.Read(mWords.GetArray() ? mWords.GetArray() : &noWords, mByteLength);
  }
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
  // The widths before the words, so that copying a short number touches one cache line.
  uint32_t mBitLength;
  uint32_t mByteLength;    // bytes of the record
  uint32_t mWordCount;     // words that carry the value
  uint32_t mLastWordMask;  // valid bits of the top word
  // Word i holds bits 32i .. 32i+31; words 0 .. mWordCount - 1 always exist.
  cArray<uint32_t, 8> mWords;

  void MaskTopWord() {
    if (mWordCount != 0) mWords.GetArray()[mWordCount - 1] &= mLastWordMask;
  }
};
