// Counters and timers of a tree's algorithms. Counters 0 to A-1 form the averaged group, measured per
// query and added to running sums; the plain group A to A+B-1 counts on until its owner resets it.
// Every timer is measured per query and accumulated.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "measure/cCounter.h"
#include "measure/cTimer.h"

class cQueryStatistics {
 public:
  // The orders of the counters and of the timers that the tree's algorithms move; counter 2 is never moved.
  enum eOrder : uint32_t {
    RESULT_COUNTER = 0,        // values a query returned
    SCANNED_LEAF_COUNTER = 1,  // leaves a query scanned
    HIT_LEAF_COUNTER = 3,      // leaves that gave a query at least one value
    OVERLAP_COUNTER = 4,       // subtree choices and inner divisions that had to accept overlap
    QUERY_TIMER = 0,           // a whole query
    SCAN_TIMER = 1,            // the leaf scans of a query
  };

  cQueryStatistics() { Init(0, 0, 0); }
  // Replaces the counters and timers by A averaged and B plain counters and T timers, all zero but the
  // counters of the plain group that were plain before, which keep their values.
  void Init(uint32_t averagedCount, uint32_t plainCount, uint32_t timerCount);
  // Clears the averaged group and the timers' times and sums; the plain group stays.
  void Reset();
  // Zeroes the averaged group's values and the timers' times; the sums stay.
  void BeginPeriod();
  void AccumulateCounters();
  void AccumulateTimers();

  // Counter `order`, or the last counter when there is no such counter.
  cCounter& GetCounter(uint32_t order) { return mCounters[std::min<size_t>(order, mCounters.size() - 1)]; }
  // Timer `order`, or the last timer when there is no such timer.
  cTimer& GetTimer(uint32_t order) { return mTimers[std::min<size_t>(order, mTimers.size() - 1)]; }

  uint32_t GetCounterCount() const { return mCounterCount; }
  uint32_t GetAveragedCounterCount() const { return mAveragedCounterCount; }
  uint32_t GetPlainCounterCount() const { return mPlainCounterCount; }
  uint32_t GetTimerCount() const { return mTimerCount; }

 private:
  // End of the averaged group within the counters (A + B may wrap around in 32 bits).
  size_t AveragedEnd() const { return std::min<size_t>(mAveragedCounterCount, mCounters.size()); }

  // Both arrays hold at least one element, so the clamping getters always have a last one.
  std::vector<cCounter> mCounters;
  uint32_t mCounterCount = 0;
  uint32_t mAveragedCounterCount = 0;
  uint32_t mPlainCounterCount = 0;
  std::vector<cTimer> mTimers;
  uint32_t mTimerCount = 0;
};
