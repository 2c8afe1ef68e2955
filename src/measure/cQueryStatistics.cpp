/*
 * Sizes, clears and sums the counters and timers of the queries. Reset, BeginPeriod and
 * AccumulateCounters stop at AveragedEnd, which leaves the plain group untouched, while the timers
 * are handled all together.
 */
#include "measure/cQueryStatistics.h"

#include <algorithm>

void cQueryStatistics::Init(uint32_t averagedCount, uint32_t plainCount, uint32_t timerCount) {
  // Only the host resets the plain group, so an order that is plain before and after keeps its counter.
  const size_t keptFrom = std::max<size_t>(AveragedEnd(), averagedCount);
  std::vector<cCounter> counters(std::max(averagedCount + plainCount, 1u));
  // Going from 3 averaged and 4 plain counters to 5 and 4, orders 5 and 6 keep their values; 7 and
  // 8 start at zero.
  for (size_t i = keptFrom; i < std::min(counters.size(), mCounters.size()); i++) counters[i] = mCounters[i];
  // Set only after the copy, because AveragedEnd above needs the old count.
  mAveragedCounterCount = averagedCount;
  mPlainCounterCount = plainCount;
  mCounterCount = averagedCount + plainCount;
  mTimerCount = timerCount;
  mCounters.swap(counters);
  mTimers.assign(std::max(mTimerCount, 1u), cTimer());
}

void cQueryStatistics::Reset() {
  for (size_t i = 0; i < AveragedEnd(); i++) mCounters[i].Clear();
  for (cTimer& timer : mTimers) {
    timer.ResetTimes();
    timer.ClearSums();
  }
}

void cQueryStatistics::BeginPeriod() {
  for (size_t i = 0; i < AveragedEnd(); i++) mCounters[i].Reset();
  for (cTimer& timer : mTimers) timer.ResetTimes();
}

void cQueryStatistics::AccumulateCounters() {
  for (size_t i = 0; i < AveragedEnd(); i++) mCounters[i].Accumulate();
}

void cQueryStatistics::AccumulateTimers() {
  for (cTimer& timer : mTimers) timer.Accumulate();
}
