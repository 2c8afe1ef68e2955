// Unsigned integer of a configurable bit width, held as little-endian 32-bit words: one coordinate.
// Bits at positions >= the width stay zero (a record read and a width change are the exceptions).
// A number of up to 64 bits keeps its words inside the object, which is then 16 bytes: node objects hold
// thousands of coordinates, and their size decides how fast a node decodes and copies.
#pragma once

#include <cstdint>

#include "common/cAssert.h"
#include "stream/cStream.h"

class cBitString {
 public:
  cBitString();
  explicit cBitString(uint32_t bits);
  cBitString(const cBitString& other);
  ~cBitString() { ReleaseHeap(); }
  // Takes the other's width and value; between equal widths only the words are copied.
  cBitString& operator=(const cBitString& other) {
    if (other.mBitLength != mBitLength) SetBitLength(other.mBitLength);
    if (IsInline()) {
      mInline[0] = other.mInline[0];
      mInline[1] = other.mInline[1];
    } else {
      const uint32_t* theirs = other.mHeap;
      for (uint32_t i = 0; i < GetWordCount(); i++) mHeap[i] = theirs[i];
    }
    MaskTopWord();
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
    KELVARA_ASSERT(GetWordCount() <= other.GetWordCount(), "Index < (int)m_Count", "common/cArray");
    if (mBitLength <= 32) return mInline[0] > other.mInline[0] ? 1 : (mInline[0] < other.mInline[0] ? -1 : 0);
    const uint32_t* mine = Words();
    const uint32_t* theirs = other.Words();
    for (uint32_t i = GetWordCount(); i-- > 0;) {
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
    return stream.Write(Words(), GetByteLength());
  }
  template <class TStream>
  bool ReadFrom(TStream& stream) {
    return stream.Read(Words(), GetByteLength());
  }
  // No bit at or above the width is set; a record read may break this, nothing else does.
  bool FitsWidth() const { return mBitLength == 0 || (TopWord() & ~mLastWordMask) == 0; }

  uint32_t GetBitLength() const { return mBitLength; }
  uint32_t GetByteLength() const { return mBitLength / 8 + (mBitLength % 8 != 0 ? 1 : 0); }
  uint32_t GetWordCount() const { return WordsFor(mBitLength); }
  uint32_t GetLastWordMask() const { return mLastWordMask; }
  uint32_t GetWord(uint32_t order) const {
    KELVARA_ASSERT(order < GetWordCount(), "Index < (int)m_Count", "common/cArray");
    return Words()[order];
  }
  // Word 0 of a number of at least one bit, without the bounds check: for the loops over many coordinates.
  uint32_t GetLowWord() const { return Words()[0]; }
  // The caller keeps bits above the width zero.
  void SetWord(uint32_t order, uint32_t value);

 private:
  static const uint32_t INLINE_WORDS = 2;

  static uint32_t WordsFor(uint32_t bits) { return bits / 32 + (bits % 32 != 0 ? 1 : 0); }
  bool IsInline() const { return mBitLength <= 32 * INLINE_WORDS; }
  uint32_t* Words() { return IsInline() ? mInline : mHeap; }
  const uint32_t* Words() const { return IsInline() ? mInline : mHeap; }
  uint32_t& TopWord() { return Words()[GetWordCount() - 1]; }
  uint32_t TopWord() const { return Words()[GetWordCount() - 1]; }
  void MaskTopWord() {
    if (mBitLength != 0) TopWord() &= mLastWordMask;
  }
  void ReleaseHeap() {
    if (!IsInline()) delete[] mHeap;
  }

  uint32_t mBitLength;
  uint32_t mLastWordMask;  // valid bits of the top word
  // Word i holds bits 32i .. 32i+31; a wider number's words live in a heap block of exactly its word count.
  union {
    uint32_t mInline[INLINE_WORDS];
    uint32_t* mHeap;
  };
};
