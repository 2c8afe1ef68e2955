/*
 * Maps coordinates in byte form to fractions of the root box's side and chooses the axis ticks.
 * The constructor keeps the low side and the extent as wide numbers, and up to 8 bytes also as
 * 64-bit integers, which Fraction prefers; Ticks works in doubles made from the wide ones. No
 * bytes means an axis not drawn and no extent a flat box, and both are tested before dividing by
 * the extent.
 */
#include "cPictureAxis.h"

#include <cmath>
#include <cstdio>

namespace {

const uint32_t NARROW_BYTES = 8;

uint64_t ReadNarrow(const uint8_t* bytes, uint32_t length) {
  uint64_t value = 0;
  // The least significant byte comes first, so reading starts at the last.
  for (uint32_t b = length; b-- > 0;) value = value << 8 | bytes[b];
  return value;
}

double ToDouble(const cCoordinate& number) {
  double value = 0;
  for (uint32_t w = 0; w < number.GetWordCount(); w++) value += std::ldexp(number.GetWord(w), static_cast<int>(32 * w));
  return value;
}

std::string Label(double value) {
  char text[32];
  // Below 10^12 a label is the exact integer; beyond it, the rounding is shown.
  std::snprintf(text, sizeof text, value < 1e12 ? "%.0f" : "%.3g", value);
  return text;
}

}  // namespace

cPictureAxis::cPictureAxis(uint32_t bits, uint32_t offset, const uint8_t* low, const uint8_t* high)
    : mBytes((bits + 7) / 8), mOffset(offset) {
  mLow = cCoordinate::FromBytes(low + offset, bits);
  mExtent = cCoordinate::FromBytes(high + offset, bits).Minus(mLow);
  if (mBytes <= NARROW_BYTES) {
    mNarrowLow = ReadNarrow(low + offset, mBytes);
    mNarrowExtent = ReadNarrow(high + offset, mBytes) - mNarrowLow;
  }
}

double cPictureAxis::Fraction(const uint8_t* point) const {
  if (mBytes == 0) return 0.5;
  if (mBytes <= NARROW_BYTES) {
    if (mNarrowExtent == 0) return 0.5;
    // The subtraction is unsigned, so the point must not lie below the box's low side.
    return static_cast<double>(ReadNarrow(point + mOffset, mBytes) - mNarrowLow) / static_cast<double>(mNarrowExtent);
  }
  if (mExtent.GetSignificantBits() == 0) return 0.5;
  return cCoordinate::FromBytes(point + mOffset, mLow.GetBits()).Minus(mLow).RatioTo(mExtent);
}

std::vector<cPictureAxis::cTick> cPictureAxis::Ticks(uint32_t wanted) const {
  std::vector<cTick> ticks;
  if (mBytes == 0) return ticks;
  const double low = ToDouble(mLow), extent = ToDouble(mExtent);
  if (extent == 0) {
    ticks.push_back({0.5, Label(low)});
    return ticks;
  }
  // A step of 1, 2 or 5 times a power of ten, the smallest that gives at most `wanted` ticks; at least 1.
  const double rough = extent / (wanted < 1 ? 1 : wanted);
  // For an extent of 1000 and 6 wanted ticks, `rough` is 166.7 and `power` 100; the loop stops at
  // factor 2, a step of 200.
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = power;
  for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
    step = factor * power;
    if (step >= rough) break;
  }
  // Coordinates are whole numbers, so a finer step would repeat labels.
  if (step < 1) step = 1;
  const double first = std::ceil(low / step) * step;
  if (first + step == first) {  // doubles cannot tell the box's sides apart: label the sides alone
    ticks.push_back({0, Label(low)});
    ticks.push_back({1, Label(low + extent)});
    return ticks;
  }
  for (uint32_t k = 0; k <= 2 * wanted + 2; k++) {
    const double value = first + k * step;
    // The slack keeps a tick on the high side that rounding puts just past it.
    if (value > low + extent * (1 + 1e-12)) break;
    ticks.push_back({(value - low) / extent, Label(value)});
  }
  return ticks;
}
