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

cBitString::cBitString() : mBitLength(0), mByteLength(0), mWordCount(0), mLastWordMask(0) {}

cBitString::cBitString(uint32_t bits) : cBitString() {
  SetBitLength(bits);
  Clear();
}

cBitString::cBitString(const cBitString& other) : cBitString() { *this = other; }

void cBitString::SetBitLength(uint32_t bits) {
  if (bits == mBitLength) return;
  mBitLength = bits;
  mByteLength = BitsToBytes(bits);
  mWordCount = bits / 32 + (bits % 32 != 0 ? 1 : 0);
  if (mWordCount > mWords.Count()) mWords.Resize(mWordCount);
  UpdateLastWordMask();
}

void cBitString::UpdateLastWordMask() {
  const uint32_t topBits = mBitLength % 32;
  mLastWordMask = topBits != 0 ? (1u << topBits) - 1u : 0xFFFFFFFFu;
}

void cBitString::Clear() {
  for (uint32_t i = 0; i < mWordCount; i++) mWords[i] = 0;
}

void cBitString::SetInt(uint32_t value) {
  if (mWordCount == 0) return;
  mWords[0] = mWordCount == 1 ? value & mLastWordMask : value;
}

void cBitString::GenerateRandom() {
  for (uint32_t i = 0; i < mWordCount; i++) mWords[i] = RandomUpTo(0xFFFFFFFFu);
  MaskTopWord();
}

void cBitString::Print(int, const char* suffix) const {
  std::printf("** ");
  for (uint32_t i = mWordCount; i-- > 0;) std::printf(i != 0 ? "%u," : "%u", mWords[i]);
  std::printf(" ** %s", suffix);
}

