/*
 * Converts and checks points by a layout worked out once, in the constructor: each coordinate's
 * width, its first byte and its byte count. Words are checked for bits above their width before
 * they become bytes or tuples, and bytes by the unused bits of each coordinate's last byte.
 */
#include "api/cPointCodec.h"

namespace {
const uint32_t WORD_BITS = 64;
}  // namespace

cPointCodec::cPointCodec(const cSpaceDescriptor& space) {
  // The offset is stored before the total grows: widths of 12 and 20 bits give lengths 2 and 3,
  // offsets 0 and 2, and 5 bytes per point.
  for (uint32_t i = 0; i < space.GetDimension(); i++) {
    mBits.push_back(static_cast<uint32_t>(space.GetBitSize(i)));
    mOffsets.push_back(mPointBytes);
    mLengths.push_back(BitsToBytes(mBits.back()));
    mPointBytes += mLengths.back();
    if (mBits.back() > WORD_BITS && mFirstWide == NO_DIMENSION) mFirstWide = i;
  }
}

cStatus cPointCodec::CheckWordForm() const {
  if (HasWordForm()) return cStatus();
  return cStatus(KV_INVALID_ARGUMENT, "dimension " + std::to_string(mFirstWide) + " has " +
                                          std::to_string(mBits[mFirstWide]) +
                                          " bits, more than a word holds: this space takes points in bytes");
}

cStatus cPointCodec::Overflow(const std::string& what, uint32_t order) const {
  return cStatus(KV_INVALID_ARGUMENT, what + ": coordinate " + std::to_string(order) + " does not fit the " +
                                          std::to_string(mBits[order]) + " bits of its dimension");
}

uint32_t cPointCodec::FindOverflow(const uint64_t* words) const {
  for (uint32_t i = 0; i < mBits.size(); i++) {
    // Shifting a 64-bit word by 64 or more is undefined, so such widths are passed over; no word
    // can overflow them. At 12 bits, 4095 shifts to 0 and passes, 4096 shifts to 1 and is
    // reported.
    if (mBits[i] < WORD_BITS && (words[i] >> mBits[i]) != 0) return i;
  }
  return NO_DIMENSION;
}

cStatus cPointCodec::CheckWords(const uint64_t* words, const std::string& what) const {
  const uint32_t overflow = FindOverflow(words);
  return overflow == NO_DIMENSION ? cStatus() : Overflow(what, overflow);
}

cStatus cPointCodec::FromWords(const uint64_t* words, uint8_t* bytes, const std::string& what) const {
  cStatus status = CheckWords(words, what);
  if (status.IsOk()) ToBytes(words, bytes);
  return status;
}

void cPointCodec::ToBytes(const uint64_t* words, uint8_t* bytes) const {
  for (uint32_t i = 0; i < mBits.size(); i++) {
    // Needs the word form: a ninth byte would shift by 64. A 12-bit 0xABC becomes the bytes BC,
    // 0A.
    for (uint32_t b = 0; b < mLengths[i]; b++) bytes[mOffsets[i] + b] = static_cast<uint8_t>(words[i] >> (8 * b));
  }
}

// A coordinate's record is its number's words, least significant byte first, and the words above its
// bytes are zero: the word's halves are the same words.
void cPointCodec::ToTuple(const uint64_t* words, cTuple& tuple) const {
  for (uint32_t i = 0; i < mBits.size(); i++) {
    cBitString& coordinate = tuple.GetValue(i);
    coordinate.SetWord(0, static_cast<uint32_t>(words[i]));
    if (coordinate.GetWordCount() > 1) coordinate.SetWord(1, static_cast<uint32_t>(words[i] >> 32));
  }
}

cStatus cPointCodec::CheckBytes(const uint8_t* bytes, const std::string& what) const {
  for (uint32_t i = 0; i < mBits.size(); i++) {
    // A 12-bit coordinate takes 2 bytes and leaves 4 spare bits, so a last byte of 0x0F passes and
    // 0x10 is refused. Only that byte matters, so dimensions wider than a word are checked too.
    const uint32_t spare = 8 * BitsToBytes(mBits[i]) - mBits[i];  // unused top bits of the last byte
    const uint8_t top = bytes[mOffsets[i] + BitsToBytes(mBits[i]) - 1];
    if (spare != 0 && (top >> (8 - spare)) != 0) return Overflow(what, i);
  }
  return cStatus();
}

void cPointCodec::ToWords(const uint8_t* bytes, uint64_t* words) const {
  for (uint32_t i = 0; i < mBits.size(); i++) words[i] = ToWord(bytes, i);
}
