// The record scans, generic over the corners' form so that a query walk builds its box once.
#include <type_traits>

#include "record/cNodeSketch.h"
#include "record/cRecordCorners.h"
#include "measure/cQueryStatistics.h"

// Loaded boxes were checked to be ordered, and the query walk checks its box before it starts, so no
// reversed corner reaches here.
template <class Corners>
uint32_t cNodeRecord::FirstEntryMeeting(uint32_t start, const Corners& corners) const {
  const uint32_t count = GetItemCount();
  const uint32_t tuple = mLayout->GetTupleSize();
  const uint32_t size = ItemSize();
  uint32_t j = start;
  for (const uint8_t* entry = Entry(j); j < count && !corners.Meets(entry, entry + tuple); entry += size) j++;
  return j;
}

inline bool cNodeRecord::Sketch(cNodeSketch& sketch, bool grouped) const {
  return sketch.Build(mIndex, mIsLeaf, Entry(0), GetItemCount(), *mLayout, grouped);
}

template <class Corners, class Visit>
void cNodeRecord::ForEachEntryMeeting(const Corners& corners, const cNodeSketch* sketch, Visit visit) const {
  const uint32_t tuple = mLayout->GetTupleSize();
  const uint32_t size = ItemSize();
  if constexpr (Corners::HAS_WORDS) {
    if (sketch != nullptr) {
      const uint8_t* first = Entry(0);
      sketch->ForEachCandidate(corners, [&](uint32_t j, bool certain) {
        const uint8_t* entry = first + j * size;
        if (certain || corners.Meets(entry, entry + tuple)) visit(j);
        return true;
      });
      return;
    }
  }
  const uint32_t count = GetItemCount();
  for (uint32_t j = FirstEntryMeeting(0, corners); j < count; j = FirstEntryMeeting(j + 1, corners)) visit(j);
}

template <class Corners, class TSink>
bool cNodeRecord::ScanLeaf(const Corners& corners, TSink& sink, const cNodeSketch* sketch) const {
  cQueryStatistics& statistics = *mTreeHeader->mQueryStatistics;
  const bool timed = mTreeHeader->TimesQueries();
  statistics.GetCounter(cQueryStatistics::SCANNED_LEAF_COUNTER).Increment();
  if (timed) statistics.GetTimer(cQueryStatistics::SCAN_TIMER).Run();
  cCounter& results = statistics.GetCounter(cQueryStatistics::RESULT_COUNTER);
  const uint32_t count = GetItemCount();
  const uint32_t size = mLayout->GetLeafItemSize();
  bool hit = false;
  // A sink that takes every record leaves the loops as they would be without the question.
  constexpr bool mayStop = !TSink::TAKES_EVERY_RECORD;
  bool more = true;
  auto add = [&](const uint8_t* item) {
    if constexpr (mayStop) {
      more = sink.Add(item);
    } else {
      sink.Add(item);
    }
    results.Increment();
    hit = true;
  };
  const uint8_t* item = Entry(0);
  uint32_t i = 0;
  if constexpr (Corners::HAS_WORDS) {
    if (sketch != nullptr) {
      sketch->ForEachCandidate(corners, [&](uint32_t at, bool certain) {
        const uint8_t* candidate = item + at * size;
        if (certain || corners.Holds(candidate)) add(candidate);
        return !mayStop || more;
      });
      i = count;  // the sketch found them all
    }
  }
  if constexpr (std::is_same_v<Corners, cPlaneCorners>) {
    for (; (!mayStop || more) && i + corners.POINTS <= count; i += corners.POINTS, item += corners.POINTS * size) {
      const uint32_t held = corners.HoldsFour(item);
      for (uint32_t k = 0; held != 0 && k < corners.POINTS && (!mayStop || more); k++) {
        if ((held >> k & 1u) != 0) add(item + k * size);
      }
    }
  }
  for (; (!mayStop || more) && i < count; i++, item += size) {
    if (corners.Holds(item)) add(item);
  }
  if (hit) statistics.GetCounter(cQueryStatistics::HIT_LEAF_COUNTER).Increment();
  if (timed) statistics.GetTimer(cQueryStatistics::SCAN_TIMER).Stop();
  return more;
}

// Items and links close up in place, a run of kept items at a time; the links and the extras then move down
// behind the items left.
template <class NextGoing>
uint32_t cNodeRecord::RemoveItems(uint32_t from, NextGoing nextGoing) {
  const cRTreeHeader& header = *mTreeHeader;
  const uint32_t count = GetItemCount();
  const uint32_t size = ItemSize();
  const uint32_t word = static_cast<uint32_t>(sizeof(uint32_t));
  const uint32_t oldLength = Length();
  const uint32_t links = header.GetLinkCount(mIsLeaf, count);
  const uint32_t itemLinks = links < count ? links : count;
  uint8_t* const items = mBytes + FIRST_WORD_SIZE;
  uint8_t* const oldLinks = items + count * size;
  uint32_t kept = from;
  uint32_t run = from;  // first item of the run of kept items not moved yet
  auto keepRun = [&](uint32_t end) {
    if (run != kept && end > run) {
      std::memmove(items + kept * size, items + run * size, (end - run) * size);
      const uint32_t linkEnd = end < itemLinks ? end : itemLinks;
      if (linkEnd > run) std::memmove(oldLinks + kept * word, oldLinks + run * word, (linkEnd - run) * word);
    }
    kept += end - run;
  };
  for (uint32_t i = nextGoing(from); i < count; i = nextGoing(i + 1)) {
    keepRun(i);
    run = i + 1;
  }
  keepRun(count);
  if (kept == count) return 0;
  const uint32_t keptLinks = header.GetLinkCount(mIsLeaf, kept);
  // Links beyond the items' own stay as they were, behind the links kept.
  const uint32_t keptItemLinks = itemLinks < kept ? itemLinks : kept;
  std::memmove(oldLinks + keptItemLinks * word, oldLinks + itemLinks * word, (keptLinks - keptItemLinks) * word);
  uint8_t* const newLinks = items + kept * size;
  const uint32_t tail = oldLength - (FIRST_WORD_SIZE + count * size + links * word);
  std::memmove(newLinks, oldLinks, keptLinks * word);
  std::memmove(newLinks + keptLinks * word, oldLinks + links * word, tail);
  const uint32_t first = kept | (mIsLeaf ? LEAF_FLAG : 0u);
  std::memcpy(mBytes, &first, sizeof first);
  const uint32_t newLength = Length();
  std::memset(mBytes + newLength, 0, oldLength - newLength);
  return count - kept;
}

template <class Corners>
uint32_t cNodeRecord::FirstItemInside(uint32_t start, const Corners& corners) const {
  const uint32_t count = GetItemCount();
  const uint32_t size = mLayout->GetLeafItemSize();
  uint32_t i = start;
  const uint8_t* item = Entry(i);
  if constexpr (std::is_same_v<Corners, cPlaneCorners>) {
    for (; i + corners.POINTS <= count; i += corners.POINTS, item += corners.POINTS * size) {
      const uint32_t held = corners.HoldsFour(item);
      if (held != 0) {
        uint32_t k = 0;
        while ((held >> k & 1u) == 0) k++;
        return i + k;
      }
    }
  }
  for (; i < count && !corners.Holds(item); i++, item += size) {
  }
  return i;
}
