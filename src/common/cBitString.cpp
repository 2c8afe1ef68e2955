#include "common/cBitString.h"

#include <cstdio>
#include <cstdlib>

#include "common/cSpaceDescriptor.h"

// The record is the memory image of the words: least significant byte first on little-endian machines only.
#if defined(__BYTE_ORDER__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "number records need a little-endian machine");
#endif

namespace {
const uint32_t RANDOM_MAX = 32767;  // draws are 0 .. RANDOM_MAX whatever the C library's RAND_MAX

// One draw scaled to 0 .. max: floor(r * max / RANDOM_MAX), exact in 64 bits.
uint32_t RandomUpTo(uint32_t max) {
  const uint64_t r = static_cast<uint32_t>(std::rand()) % (RANDOM_MAX + 1);
  return static_cast<uint32_t>(r * max / RANDOM_MAX);
}
}  // namespace

cBitString::cBitString() : mBitLength(0), mLastWordMask(0), mInline{0, 0} {}

cBitString::cBitString(uint32_t bits) : cBitString() {
  SetBitLength(bits);
  Clear();
}

cBitString::cBitString(const cBitString& other) : cBitString() { *this = other; }

void cBitString::SetBitLength(uint32_t bits) {
  if (bits == mBitLength) return;
  const uint32_t words = WordsFor(bits);
  if (words > INLINE_WORDS) {
    // Allocated before anything changes, so a failure leaves the number as it was.
    uint32_t* heap = new uint32_t[words]();
    ReleaseHeap();
    mHeap = heap;
  } else if (!IsInline()) {
    ReleaseHeap();
    mInline[0] = mInline[1] = 0;
  }
  mBitLength = bits;
  UpdateLastWordMask();
}

void cBitString::UpdateLastWordMask() {
  const uint32_t topBits = mBitLength % 32;
  mLastWordMask = topBits != 0 ? (1u << topBits) - 1u : 0xFFFFFFFFu;
}

void cBitString::Clear() {
  uint32_t* words = Words();
  for (uint32_t i = 0; i < GetWordCount(); i++) words[i] = 0;
}

void cBitString::SetInt(uint32_t value) {
  if (mBitLength == 0) return;
  Words()[0] = mBitLength <= 32 ? value & mLastWordMask : value;
}

void cBitString::SetWord(uint32_t order, uint32_t value) {
  KELVARA_ASSERT(order < GetWordCount(), "Index < (int)m_Count", "common/cArray");
  Words()[order] = value;
}

void cBitString::GenerateRandom() {
  uint32_t* words = Words();
  for (uint32_t i = 0; i < GetWordCount(); i++) words[i] = RandomUpTo(0xFFFFFFFFu);
  MaskTopWord();
}

void cBitString::Print(int, const char* suffix) const {
  std::printf("** ");
  const uint32_t* words = Words();
  for (uint32_t i = GetWordCount(); i-- > 0;) std::printf(i != 0 ? "%u," : "%u", words[i]);
  std::printf(" ** %s", suffix);
}

