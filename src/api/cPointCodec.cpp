#include "api/cPointCodec.h"

namespace {
const uint32_t WORD_BITS = 64;
}  // namespace

cPointCodec::cPointCodec(const cSpaceDescriptor& space) {
  for (uint32_t i = 0; i < space.GetDimension(); i++) {
    mBits.push_back(static_cast<uint32_t>(space.GetBitSize(i)));
    mOffsets.push_back(mPointBytes);
    mLengths.push_back(BitsToBytes(mBits.back()));
    mPointBytes += mLengths.back();
  }
}

cStatus cPointCodec::CheckWordForm() const {
  for (uint32_t i = 0; i < mBits.size(); i++) {
    if (mBits[i] > WORD_BITS) {
      return cStatus(KV_INVALID_ARGUMENT, "dimension " + std::to_string(i) + " has " + std::to_string(mBits[i]) +
                                              " bits, more than a word holds: this space takes points in bytes");
    }
  }
  return cStatus();
}

cStatus cPointCodec::Overflow(const std::string& what, uint32_t order) const {
  return cStatus(KV_INVALID_ARGUMENT, what + ": coordinate " + std::to_string(order) + " does not fit the " +
                                          std::to_string(mBits[order]) + " bits of its dimension");
}

cStatus cPointCodec::FromWords(const uint64_t* words, uint8_t* bytes, const std::string& what) const {
  for (uint32_t i = 0; i < mBits.size(); i++) {
    const uint64_t word = words[i];
    if (mBits[i] < WORD_BITS && (word >> mBits[i]) != 0) return Overflow(what, i);
    const uint32_t length = BitsToBytes(mBits[i]);
    for (uint32_t b = 0; b < length; b++) bytes[mOffsets[i] + b] = static_cast<uint8_t>(word >> (8 * b));
  }
  return cStatus();
}

cStatus cPointCodec::CheckBytes(const uint8_t* bytes, const std::string& what) const {
  for (uint32_t i = 0; i < mBits.size(); i++) {
    const uint32_t spare = 8 * BitsToBytes(mBits[i]) - mBits[i];  // unused top bits of the last byte
    const uint8_t top = bytes[mOffsets[i] + BitsToBytes(mBits[i]) - 1];
    if (spare != 0 && (top >> (8 - spare)) != 0) return Overflow(what, i);
  }
  return cStatus();
}

void cPointCodec::ToWords(const uint8_t* bytes, uint64_t* words) const {
  for (uint32_t i = 0; i < mBits.size(); i++) words[i] = ToWord(bytes, i);
}
