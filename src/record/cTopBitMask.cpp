#include "record/cTopBitMask.h"

#include <cstring>

namespace {

const uint32_t WORD_SIZE = sizeof(uint64_t);
// A block of at least this many bytes gives the word loop enough words to run in vector registers.
const uint32_t MIN_BLOCK_SIZE = 128;

uint32_t CommonDivisor(uint32_t a, uint32_t b) {
  while (b != 0) {
    const uint32_t rest = a % b;
    a = b;
    b = rest;
  }
  return a;
}

}  // namespace

void cTopBitMask::Init(const uint8_t* tupleBits, uint32_t tupleSize, uint32_t tuples, uint32_t itemSize) {
  mItemSize = itemSize;
  const uint32_t fill = itemSize == 0 ? 1 : WORD_SIZE / CommonDivisor(itemSize, WORD_SIZE);  // items filling words
  mBlockItems = fill;
  while (itemSize != 0 && mBlockItems * itemSize < MIN_BLOCK_SIZE) mBlockItems += fill;
  const uint32_t bytes = mBlockItems * itemSize;  // whole words
  mWords.Resize(bytes / WORD_SIZE);
  uint8_t* mask = reinterpret_cast<uint8_t*>(mWords.GetArray());
  if (bytes != 0) std::memset(mask, 0, bytes);
  for (uint32_t i = 0; i < mBlockItems; i++) {
    for (uint32_t t = 0; t < tuples; t++) std::memcpy(mask + i * itemSize + t * tupleSize, tupleBits, tupleSize);
  }
}

bool cTopBitMask::IsClear(const uint8_t* items, uint32_t count) const {
  const uint32_t blockSize = mBlockItems * mItemSize;
  uint64_t set = 0;
  for (uint32_t block = count / mBlockItems; block > 0; block--, items += blockSize) {
    set |= MaskedBits(items, blockSize / WORD_SIZE);
  }
  // The items behind the last whole block lie under the start of the mask.
  const uint32_t rest = count % mBlockItems * mItemSize;
  set |= MaskedBits(items, rest / WORD_SIZE);
  const uint8_t* byteMask = reinterpret_cast<const uint8_t*>(mWords.GetArray());
  for (uint32_t b = rest / WORD_SIZE * WORD_SIZE; b < rest; b++) set |= items[b] & byteMask[b];
  return set == 0;
}

uint64_t cTopBitMask::MaskedBits(const uint8_t* items, uint32_t words) const {
  const uint64_t* wordMask = mWords.GetArray();
  uint64_t set = 0;
  for (uint32_t w = 0; w < words; w++) {
    uint64_t word;
    std::memcpy(&word, items + w * WORD_SIZE, WORD_SIZE);
    set |= word & wordMask[w];
  }
  return set;
}
