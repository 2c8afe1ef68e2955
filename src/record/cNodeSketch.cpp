#include "record/cNodeSketch.h"

#include <algorithm>
#include <cstddef>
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

// The passes of a build over `count` items of `size` bytes from `first`, whose high corner lies
// `highOffset` bytes behind the low one (0 for points). A DIM other than 0 fixes the dimension, so that
// the loops unroll for the commonest spaces. The loops keep what they read in locals: their byte stores
// may alias anything.
template <uint32_t DIM, bool FULL_WORDS>
struct cSketchPasses {
  uint32_t mDimension;
  cWordReader<FULL_WORDS> mReader;
  const uint8_t* mFirst;
  uint32_t mCount, mSize, mHighOffset;

  uint32_t Dimension() const { return DIM != 0 ? DIM : mDimension; }
  // The least low corner and the greatest high corner of the items at places [from, to) of `order`
  // (null: the items in turn).
  void Box(const uint16_t* order, uint32_t from, uint32_t to, uint32_t* low, uint32_t* high) const {
    const uint32_t dimension = Dimension(), size = mSize, highOffset = mHighOffset;
    const uint8_t* const first = mFirst;
    uint32_t least[cNodeSketch::MAX_DIMENSION], most[cNodeSketch::MAX_DIMENSION];
    for (uint32_t d = 0; d < dimension; d++) {
      least[d] = 0xFFFFFFFFu;
      most[d] = 0;
    }
    for (uint32_t p = from; p < to; p++) {
      const uint8_t* item = first + static_cast<size_t>(order != nullptr ? order[p] : p) * size;
      for (uint32_t d = 0; d < dimension; d++) {
        least[d] = std::min(least[d], mReader.Word(item, d));
        most[d] = std::max(most[d], mReader.Word(item + highOffset, d));
      }
    }
    std::memcpy(low, least, dimension * sizeof(uint32_t));
    std::memcpy(high, most, dimension * sizeof(uint32_t));
  }
  // The codes of the item at place p of `order` (null: item p) at codes + p * stride: the low corner's,
  // then, for boxes, the high corner's at `half`; with `groupWords`, also the box of every group of
  // 2^log2GroupItems places, its low corner and then its high corner (as Box gives them).
  void Codes(const uint32_t* nodeLow, const uint8_t* nodeShift, const uint16_t* order, uint8_t* codes, uint32_t stride,
             uint32_t half, uint32_t* groupWords, uint32_t log2GroupItems) const {
    const uint32_t dimension = Dimension(), size = mSize, highOffset = mHighOffset, count = mCount;
    const uint8_t* const first = mFirst;
    uint32_t low[cNodeSketch::MAX_DIMENSION], least[cNodeSketch::MAX_DIMENSION], most[cNodeSketch::MAX_DIMENSION];
    uint8_t shift[cNodeSketch::MAX_DIMENSION];
    std::memcpy(low, nodeLow, dimension * sizeof(uint32_t));
    std::memcpy(shift, nodeShift, dimension);
    const uint32_t groupItems = groupWords != nullptr ? 1u << log2GroupItems : count;
    for (uint32_t from = 0; from < count; from += groupItems, groupWords += 2 * dimension) {
      for (uint32_t d = 0; d < dimension; d++) {
        least[d] = 0xFFFFFFFFu;
        most[d] = 0;
      }
      const uint32_t to = std::min(count, from + groupItems);
      for (uint32_t p = from; p < to; p++, codes += stride) {
        const uint8_t* item = first + static_cast<size_t>(order != nullptr ? order[p] : p) * size;
        for (uint32_t d = 0; d < dimension; d++) {
          const uint32_t word = mReader.Word(item, d), high = mReader.Word(item + highOffset, d);
          codes[d] = static_cast<uint8_t>((word - low[d]) >> shift[d]);
          if (highOffset != 0) codes[half + d] = static_cast<uint8_t>((high - low[d]) >> shift[d]);
          least[d] = std::min(least[d], word);
          most[d] = std::max(most[d], high);
        }
      }
      if (groupWords == nullptr) continue;
      std::memcpy(groupWords, least, dimension * sizeof(uint32_t));
      std::memcpy(groupWords + dimension, most, dimension * sizeof(uint32_t));
    }
  }
};

// An item's sort key in dimension d: a point's code, or the middle of an entry's codes.
struct cCodeKey {
  const uint8_t* mCodes;
  uint32_t mStride;
  uint32_t mHalf;  // where an entry's high corner codes begin; 0 for points
  uint32_t operator()(uint16_t i, uint32_t d) const {
    const uint8_t* codes = mCodes + static_cast<size_t>(i) * mStride + d;
    return (static_cast<uint32_t>(codes[0]) + codes[mHalf]) >> 1;
  }
};

// Sorts the `count` item indices at `items` by their keys in dimension d, keeping the order of equal
// keys; `scratch` has room for `count` indices.
void SortByKey(uint16_t* items, uint32_t count, uint16_t* scratch, const cCodeKey& key, uint32_t d) {
  // Few items sort faster as keys above their places than through the buckets of every key.
  const uint32_t FEW = 256;
  if (count <= FEW) {
    uint32_t keyed[FEW];
    for (uint32_t k = 0; k < count; k++) keyed[k] = key(items[k], d) << 16 | k;
    std::sort(keyed, keyed + count);
    for (uint32_t k = 0; k < count; k++) scratch[k] = items[keyed[k] & 0xFFFF];
    std::memcpy(items, scratch, count * sizeof(uint16_t));
    return;
  }
  uint32_t starts[257] = {};
  for (uint32_t k = 0; k < count; k++) starts[key(items[k], d) + 1]++;
  for (uint32_t b = 1; b < 257; b++) starts[b] += starts[b - 1];
  std::memcpy(scratch, items, count * sizeof(uint16_t));
  for (uint32_t k = 0; k < count; k++) items[starts[key(scratch[k], d)]++] = scratch[k];
}

// Sorts the `count` items at `first` by their keys in dimension d, then, while dimensions are left, cuts
// them into slabs of whole groups and tiles each slab by the next dimensions: nearly as many slabs in
// each dimension, so that groups come out about as wide as they are long.
void Tile(uint16_t* first, uint32_t count, uint32_t d, uint32_t dimension, uint32_t log2GroupItems, uint16_t* scratch,
          const cCodeKey& key) {
  SortByKey(first, count, scratch, key, d);
  const uint32_t groups = (count + (1u << log2GroupItems) - 1) >> log2GroupItems;
  if (d + 1 >= dimension || groups <= 1) return;
  uint32_t slabs = 1;  // the least whose power of the dimensions left reaches the groups
  auto reaches = [&](uint64_t s) {
    uint64_t power = 1;
    for (uint32_t e = d; e < dimension && power < groups; e++) power *= s;
    return power >= groups;
  };
  while (!reaches(slabs)) slabs++;
  const uint32_t slabItems = ((groups + slabs - 1) / slabs) << log2GroupItems;
  for (uint32_t s = 0; s < count; s += slabItems) {
    Tile(first + s, std::min(slabItems, count - s), d + 1, dimension, log2GroupItems, scratch, key);
  }
}

}  // namespace

uint32_t cNodeSketch::Log2Stride(uint32_t dimension, bool isLeaf) {
  uint32_t log2 = 0;
  while ((1u << log2) < dimension) log2++;
  return isLeaf ? log2 : log2 + 1;
}

uint32_t cNodeSketch::Log2GroupItems(uint32_t dimension, bool isLeaf) {
  const uint32_t log2Stride = Log2Stride(dimension, isLeaf);
  return log2Stride <= 3 ? 6 - log2Stride : 0;  // groups of at least 8 items
}

bool cNodeSketch::Fits(const cRecordLayout& layout, bool isLeaf) {
  const uint32_t dimension = layout.GetDimension();
  if (!layout.IsNarrow() || dimension == 0 || dimension > MAX_DIMENSION) return false;
  const uint32_t itemBytes = isLeaf ? layout.GetLeafItemSize() : layout.GetInnerItemSize();
  return 3 * (1u << Log2Stride(dimension, isLeaf)) <= itemBytes;
}

cNodeSketch::cParts cNodeSketch::Layout(const cRecordLayout& layout, bool isLeaf, uint64_t items, bool mayGroup) {
  auto steps = [](uint64_t bytes) {
    const uint64_t step = cByteRange::STEP;
    return (bytes + step - 1) / step * step;
  };
  const uint32_t dimension = layout.GetDimension();
  const uint32_t log2GroupItems = Log2GroupItems(dimension, isLeaf);
  cParts parts;
  parts.mOrder = steps(items << Log2Stride(dimension, isLeaf));
  // A node of a few groups gains little from them: its codes take a few steps of a scan anyway. The order
  // and the groups take at most a third of the bytes of the items, as the codes do.
  const uint64_t itemBytes = isLeaf ? layout.GetLeafItemSize() : layout.GetInnerItemSize();
  const uint64_t groupBytes = (uint64_t{1} << Log2Stride(dimension, false)) + 2 * dimension * sizeof(uint32_t);
  const bool small = 3 * ((sizeof(uint16_t) << log2GroupItems) + groupBytes) <= (itemBytes << log2GroupItems);
  const bool grouped =
      mayGroup && log2GroupItems != 0 && small && items > (uint64_t{4} << log2GroupItems) && items <= MAX_GROUPED_ITEMS;
  parts.mGroups = grouped ? static_cast<uint32_t>((items + (uint64_t{1} << log2GroupItems) - 1) >> log2GroupItems) : 0;
  parts.mGroupCodes = parts.mOrder + (grouped ? steps(items * sizeof(uint16_t)) : 0);
  parts.mGroupWords = parts.mGroupCodes + steps(uint64_t{parts.mGroups} << Log2Stride(dimension, false));
  parts.mEnd = parts.mGroupWords + uint64_t{parts.mGroups} * 2 * dimension * sizeof(uint32_t);
  return parts;
}

uint64_t cNodeSketch::RoomFor(const cRecordLayout& layout, bool isLeaf, uint64_t items) {
  return Layout(layout, isLeaf, items, true).mEnd;
}

bool cNodeSketch::Build(int32_t index, bool isLeaf, const uint8_t* items, uint32_t count, const cRecordLayout& layout,
                        bool grouped) {
  const uint32_t notes = WasNoted(index, count) ? mNotes : 1;
  mIndex = -1;
  mIsLeaf = isLeaf;
  mDimension = layout.GetDimension();
  mLog2Stride = Log2Stride(mDimension, mIsLeaf);
  const cParts parts = Layout(layout, mIsLeaf, count, grouped);
  if (parts.mEnd > mRoom) return false;
  mCount = count;
  mGroupCount = parts.mGroups;
  mLog2GroupItems = Log2GroupItems(mDimension, mIsLeaf);
  mLog2GroupHalf = Log2Stride(mDimension, false) - 1;
  mOrder = reinterpret_cast<uint16_t*>(mCodes + parts.mOrder);
  mGroupCodes = mCodes + parts.mGroupCodes;
  mGroupWords = reinterpret_cast<uint32_t*>(mCodes + parts.mGroupWords);
  mIsPermuted = false;
  // Padding codes are 0, which every range takes; the bytes past the last item are never reported.
  std::memset(mCodes, 0, parts.mGroupWords);
  const uint32_t stride = 1u << mLog2Stride;
  const uint32_t size = mIsLeaf ? layout.GetLeafItemSize() : layout.GetInnerItemSize();
  const uint32_t highOffset = mIsLeaf ? 0 : layout.GetTupleSize();
  const uint32_t half = stride / 2;
  auto run = [&](const auto& passes) {
    passes.Box(nullptr, 0, count, mLow, mHigh);
    for (uint32_t d = 0; d < mDimension; d++) {
      uint8_t s = 0;
      while (((mHigh[d] - mLow[d]) >> s) > 255) s++;
      mShift[d] = s;
    }
    passes.Codes(mLow, mShift, nullptr, mCodes, stride, half, nullptr, 0);
    if (mGroupCount == 0) return;
    OrderItems();
    passes.Codes(mLow, mShift, mOrder, mCodes, stride, half, mGroupWords, mLog2GroupItems);
    const uint32_t groupStride = 1u << Log2Stride(mDimension, false);
    for (uint32_t g = 0; g < mGroupCount; g++) {
      uint8_t* codes = mGroupCodes + g * groupStride;
      for (uint32_t d = 0; d < mDimension; d++) {
        codes[d] = Code(GetGroupLow(g)[d], d);
        codes[groupStride / 2 + d] = Code(GetGroupHigh(g)[d], d);
      }
    }
  };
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
  mIndex = index;
  mNotes = notes;
  mIsBuilt = true;
  return true;
}

void cNodeSketch::OrderItems() {
  const uint32_t stride = 1u << mLog2Stride;
  const uint32_t half = mIsLeaf ? 0 : stride / 2;
  for (uint32_t i = 0; i < mCount; i++) mOrder[i] = static_cast<uint16_t>(i);
  // The record's order stands where its groups spread less than half as far as groups of items in no
  // spatial order, which span nearly the node: a packed node's do.
  uint64_t spread = 0;
  for (uint32_t first = 0; first < mCount; first += 1u << mLog2GroupItems) {
    const uint32_t end = std::min(mCount, first + (1u << mLog2GroupItems));
    for (uint32_t d = 0; d < mDimension; d++) {
      uint32_t least = 255, most = 0;
      for (const uint8_t* codes = mCodes + static_cast<size_t>(first) * stride + d;
           codes < mCodes + static_cast<size_t>(end) * stride; codes += stride) {
        least = std::min<uint32_t>(least, codes[0]);
        most = std::max<uint32_t>(most, codes[half]);
      }
      spread += most - least;
    }
  }
  mIsPermuted = 2 * spread >= uint64_t{255} * mGroupCount * mDimension;
  if (!mIsPermuted) return;
  uint16_t scratch[MAX_GROUPED_ITEMS];
  Tile(mOrder, mCount, 0, mDimension, mLog2GroupItems, scratch, cCodeKey{mCodes, stride, half});
}
