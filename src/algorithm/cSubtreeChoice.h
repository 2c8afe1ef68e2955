// The insertion's choice of the entry whose subtree takes a point: the first box that holds it, else the
// entry whose box grows without overlapping another, by the smallest volume, else the one whose grown box
// overlaps the others least. Written once over the entries of a node object or of a node record.
// Entries give Count(), FirstHolding(point) (the first entry whose box holds the point, or Count()) and
// WithBoxes(scratch, visit), which calls visit(boxes) with a box set of cEnlargementBoxes.h.
#pragma once

#include <cstdint>
#include <limits>

#include "algorithm/cEnlargementBoxes.h"
#include "algorithm/cNodeScratch.h"
#include "header/cRTreeHeader.h"
#include "common/cTuple.h"
#include "measure/cQueryStatistics.h"

class cSubtreeChoice {
 public:
  // The chosen entry goes to `position`. True when its box must grow, to the box then in choice tuples 2
  // (low) and 3 (high). The entries must not be empty.
  template <class TEntries>
  static bool Choose(TEntries& entries, const cRTreeHeader& header, const cTuple& point, uint32_t& position) {
    const uint32_t holding = entries.FirstHolding(point);
    if (holding < entries.Count()) {
      position = holding;
      return false;
    }
    cNodeScratch& scratch = *header.mNodeScratch;
    bool overlapFreeSeen = false;
    entries.WithBoxes(scratch, [&](auto& boxes) {
      if (boxes.Count() > SMALL_NODE && ChooseSmallestFree(boxes, point, 1.0, position)) {
        overlapFreeSeen = true;
      } else if (!ChooseEnlargement(boxes, point, 1.0, position, overlapFreeSeen)) {
        // Every measure reached the bound: the same rules without it still give a valid entry.
        bool ignored = false;
        ChooseEnlargement(boxes, point, std::numeric_limits<double>::infinity(), position, ignored);
      }
    });
    if (!overlapFreeSeen) header.mQueryStatistics->GetCounter(cQueryStatistics::OVERLAP_COUNTER).Increment();
    return true;
  }

 private:
  // Entries of a node the full search measures at once: where none of its enlargements is free, as in the
  // root of a tree that grows at one edge, trying them first would measure every one twice.
  static const uint32_t SMALL_NODE = 16;

  // The choice ChooseEnlargement makes whenever some overlap-free enlargement's volume lies below `bound`:
  // the smallest such volume, the lowest entry among equals. The enlargements are tried in that order of
  // (volume, entry), so the first that overlaps no other entry is it, and nothing else is measured against
  // every entry. False, with nothing chosen, when none of the first TBoxes::FREE_TRIALS tried is
  // overlap-free.
  template <class TBoxes>
  static bool ChooseSmallestFree(TBoxes& boxes, const cTuple& point, double bound, uint32_t& position) {
    auto order = boxes.Order(point, bound);
    uint32_t next = 0;
    for (uint32_t trial = 0; trial < TBoxes::FREE_TRIALS && order.Next(next); trial++) {
      boxes.Enlarge(next, point);
      if (boxes.ForEachOtherMet(next, [](uint32_t) { return false; })) {
        boxes.KeepCandidate();
        position = next;
        return true;
      }
    }
    return false;
  }

  // The choice among enlargements whose measure lies below `bound`; false when none does.
  // `overlapFreeSeen` tells whether some enlargement overlaps no other entry.
  template <class TBoxes>
  static bool ChooseEnlargement(TBoxes& boxes, const cTuple& point, double bound, uint32_t& position,
                                bool& overlapFreeSeen) {
    double smallestVolume = bound;
    double smallestOverlap = bound;
    bool taken = false;
    overlapFreeSeen = false;
    const uint32_t count = boxes.Count();
    for (uint32_t j = 0; j < count; j++) {
      boxes.Enlarge(j, point);
      bool overlapFree = true;
      double overlap = 0.0;
      boxes.ForEachOtherMet(j, [&](uint32_t k) {
        overlapFree = false;
        if (overlapFreeSeen) return false;  // the sum no longer matters
        overlap += boxes.CandidateOverlap(k);
        return overlap < smallestOverlap;  // the terms are positive: the sum can only grow
      });
      bool better = false;
      if (overlapFree) {
        overlapFreeSeen = true;
        const double volume = boxes.CandidateVolume();
        better = volume < smallestVolume;
        if (better) smallestVolume = volume;
      } else if (!overlapFreeSeen && overlap < smallestOverlap) {
        better = true;
        smallestOverlap = overlap;
      }
      if (better) {
        position = j;
        taken = true;
      }
    }
    // The chosen candidate is grown once more rather than kept at every better one.
    if (taken) {
      boxes.Enlarge(position, point);
      boxes.KeepCandidate();
    }
    return taken;
  }
};
