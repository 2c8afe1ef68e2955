#include "record/cNodeSketch.h"

#include <cstring>
#include <type_traits>

namespace {

// The coordinate words of item records, loaded whole and masked to each coordinate's bytes as the word
// scans load them (records keep READ_SLACK readable bytes behind them); with FULL_WORDS every coordinate is
// a whole word at 4d.
template <bool FULL_WORDS>
struct cWordReader {
  explicit cWordReader(const cRecordLayout& layout) {
    for (uint32_t d = 0; d < layout.GetDimension(); d++) {
      mOffset[d] = layout.GetOffset(d);
      mMask[d] = 0xFFFFFFFFu >> (8 * (sizeof(uint32_t) - layout.GetLength(d)));
    }
  }
  uint32_t Word(const uint8_t* tuple, uint32_t d) const {
    uint32_t word;
    if constexpr (FULL_WORDS) {
      std::memcpy(&word, tuple + d * sizeof word, sizeof word);
      return word;
    }
    std::memcpy(&word, tuple + mOffset[d], sizeof word);
    return word & mMask[d];
  }
  uint32_t mOffset[cNodeSketch::MAX_DIMENSION];
  uint32_t mMask[cNodeSketch::MAX_DIMENSION];
};

// The two passes of a build over `count` items of `size` bytes from `first`, whose high corner lies
// `highOffset` bytes behind the low one (0 for points). A DIM other than 0 fixes the dimension, so that
// the loops unroll for the commonest spaces.
template <uint32_t DIM, bool FULL_WORDS>
struct cSketchPasses {
  uint32_t mDimension;
  cWordReader<FULL_WORDS> mReader;
  const uint8_t* mFirst;
  uint32_t mCount, mSize, mHighOffset;

  uint32_t Dimension() const { return DIM != 0 ? DIM : mDimension; }
  void Bounds(uint32_t* low, uint32_t* high) const {
    for (uint32_t d = 0; d < Dimension(); d++) {
      low[d] = 0xFFFFFFFFu;
      high[d] = 0;
    }
    const uint8_t* item = mFirst;
    for (uint32_t i = 0; i < mCount; i++, item += mSize) {
      for (uint32_t d = 0; d < Dimension(); d++) {
        const uint32_t from = mReader.Word(item, d), to = mReader.Word(item + mHighOffset, d);
        low[d] = from < low[d] ? from : low[d];
        high[d] = to > high[d] ? to : high[d];
      }
    }
  }
  // Item i's codes at codes + i * stride: the low corner's, then, for boxes, the high corner's at `half`.
  void Codes(const uint32_t* low, const uint8_t* shift, uint8_t* codes, uint32_t stride, uint32_t half) const {
    const uint8_t* item = mFirst;
    for (uint32_t i = 0; i < mCount; i++, item += mSize, codes += stride) {
      for (uint32_t d = 0; d < Dimension(); d++) {
        codes[d] = static_cast<uint8_t>((mReader.Word(item, d) - low[d]) >> shift[d]);
        if (mHighOffset != 0) codes[half + d] = static_cast<uint8_t>((mReader.Word(item + mHighOffset, d) - low[d]) >> shift[d]);
      }
    }
  }
};

template <class Passes>
void RunPasses(const Passes& passes, uint32_t* low, uint32_t* high, uint8_t* shift, uint8_t* codes,
               uint32_t stride, uint32_t half) {
  passes.Bounds(low, high);
  for (uint32_t d = 0; d < passes.Dimension(); d++) {
    uint8_t s = 0;
    while (((high[d] - low[d]) >> s) > 255) s++;
    shift[d] = s;
  }
  passes.Codes(low, shift, codes, stride, half);
}

}  // namespace

uint32_t cNodeSketch::Log2Stride(uint32_t dimension, bool isLeaf) {
  uint32_t log2 = 0;
  while ((1u << log2) < dimension) log2++;
  return isLeaf ? log2 : log2 + 1;
}

bool cNodeSketch::Fits(const cRecordLayout& layout, bool isLeaf) {
  const uint32_t dimension = layout.GetDimension();
  if (!layout.IsNarrow() || dimension == 0 || dimension > MAX_DIMENSION) return false;
  const uint32_t itemBytes = isLeaf ? layout.GetLeafItemSize() : layout.GetInnerItemSize();
  return 3 * (1u << Log2Stride(dimension, isLeaf)) <= itemBytes;
}

uint64_t cNodeSketch::RoomFor(const cRecordLayout& layout, bool isLeaf, uint64_t items) {
  const uint64_t step = cByteRange::STEP;
  return ((items << Log2Stride(layout.GetDimension(), isLeaf)) + step - 1) / step * step;
}

bool cNodeSketch::Build(int32_t index, bool isLeaf, const uint8_t* items, uint32_t count, const cRecordLayout& layout) {
  mIndex = -1;
  mIsLeaf = isLeaf;
  mDimension = layout.GetDimension();
  mLog2Stride = Log2Stride(mDimension, mIsLeaf);
  const uint64_t room = RoomFor(layout, mIsLeaf, count);
  if (room > mRoom) return false;
  // Padding codes are 0, which every range takes; the bytes past the last item are never reported.
  std::memset(mCodes, 0, room);
  const uint32_t stride = 1u << mLog2Stride;
  const uint32_t size = mIsLeaf ? layout.GetLeafItemSize() : layout.GetInnerItemSize();
  const uint32_t highOffset = mIsLeaf ? 0 : layout.GetTupleSize();
  const uint32_t half = stride / 2;
  auto run = [&](auto passes) { RunPasses(passes, mLow, mHigh, mShift, mCodes, stride, half); };
  auto words = [&](auto fullWords) {
    constexpr bool FULL_WORDS = decltype(fullWords)::value;
    const cWordReader<FULL_WORDS> reader(layout);
    const uint8_t* first = items;
    switch (mDimension) {
      case 2:
        return run(cSketchPasses<2, FULL_WORDS>{mDimension, reader, first, count, size, highOffset});
      case 3:
        return run(cSketchPasses<3, FULL_WORDS>{mDimension, reader, first, count, size, highOffset});
      case 4:
        return run(cSketchPasses<4, FULL_WORDS>{mDimension, reader, first, count, size, highOffset});
      default:
        return run(cSketchPasses<0, FULL_WORDS>{mDimension, reader, first, count, size, highOffset});
    }
  };
  if (layout.IsFullWords()) {
    words(std::true_type{});
  } else {
    words(std::false_type{});
  }
  Note(index, count);
  mIsBuilt = true;
  return true;
}

void cNodeSketch::SetRange(const uint32_t* low, const uint32_t* high, cByteRange& range) const {
  // One item's ranges at the front, padding taking every byte; then repeated along the pattern.
  uint8_t from[cByteRange::PATTERN] = {};
  uint8_t to[cByteRange::PATTERN];
  std::memset(to, 255, sizeof to);
  const uint32_t stride = 1u << mLog2Stride;
  const uint32_t half = stride / 2;  // where an entry's high corner codes begin
  for (uint32_t d = 0; d < mDimension; d++) {
    if (mIsLeaf) {
      from[d] = Code(low[d], d);
      to[d] = Code(high[d], d);
    } else {
      to[d] = Code(high[d], d);           // an entry's low corner at most the box's high one
      from[half + d] = Code(low[d], d);  // its high corner at least the box's low one
    }
  }
  Repeat(from, mLog2Stride);
  Repeat(to, mLog2Stride);
  range.Set(from, to);
}

void cNodeSketch::Repeat(uint8_t* pattern, uint32_t log2Stride) {
  const uint32_t word = sizeof(uint64_t);
  uint64_t words[cByteRange::PATTERN / word];
  std::memcpy(words, pattern, sizeof words);
  if (log2Stride < 3) {
    words[0] &= (uint64_t{1} << (8u << log2Stride)) - 1;
    for (uint32_t filled = 1u << log2Stride; filled < word; filled *= 2) words[0] |= words[0] << (8 * filled);
  }
  const uint32_t unit = log2Stride < 3 ? 1 : (1u << log2Stride) / word;  // words that repeat
  for (uint32_t w = unit; w < cByteRange::PATTERN / word; w++) words[w] = words[w - unit];
  std::memcpy(pattern, words, sizeof words);
}
