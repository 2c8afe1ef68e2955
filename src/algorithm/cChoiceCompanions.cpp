/*
 * Keeps a fixed table of companions over one block of words, which Init allocates and shares out
 * in equal parts. A caller asks Find first; on a miss it gets an emptied companion from Take and
 * has to build it. Both stamp what they return with a running use counter, by which Take picks its
 * victim.
 */
#include "algorithm/cChoiceCompanions.h"

#include <new>

bool cChoiceCompanions::Init(const cSpaceDescriptor& space, uint32_t capacity) {
  mWords.reset();
  const uint32_t dimension = space.GetDimension();
  bool fits = dimension >= 1 && dimension <= cChoiceCompanion::MAX_DIMENSION && capacity >= FEWEST_ENTRIES;
  for (uint32_t d = 0; fits && d < dimension; d++) fits = space.GetBitSize(d) >= 1 && space.GetBitSize(d) <= 32;
  if (!fits) return false;
  const uint64_t each = cChoiceCompanion::WordCount(dimension, capacity);
  mWords.reset(new (std::nothrow) uint32_t[each * COMPANION_COUNT]);
  if (mWords == nullptr) return false;
  for (uint32_t d = 0; d < dimension; d++) mRange[d] = static_cast<double>(space.GetMaxValue(d));
  for (uint32_t c = 0; c < COMPANION_COUNT; c++) mCompanions[c].Attach(mWords.get() + c * each, dimension, capacity, mRange);
  return true;
}

cChoiceCompanion* cChoiceCompanions::Find(int32_t index, uint64_t stamp) {
  for (cChoiceCompanion& companion : mCompanions) {
    if (!companion.IsFor(index, stamp)) continue;
    companion.mLastUse = mNextUse++;
    return &companion;
  }
  return nullptr;
}

cChoiceCompanion& cChoiceCompanions::Take(int32_t index) {
  cChoiceCompanion* oldest = &mCompanions[0];
  for (cChoiceCompanion& companion : mCompanions) {
    if (companion.GetIndex() == index || companion.GetIndex() < 0) {
      oldest = &companion;
      break;
    }
    // Use stamps wrap; the difference to the next one still orders them.
    if (mNextUse - companion.mLastUse > mNextUse - oldest->mLastUse) oldest = &companion;
  }
  oldest->Drop();
  oldest->mLastUse = mNextUse++;
  return *oldest;
}
