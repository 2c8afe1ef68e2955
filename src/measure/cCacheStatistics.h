// Counters and timers of one node cache. Index 0 of a counter pair counts real accesses (node records
// moved between the cache and the file), index 1 DAC accesses (reads and writes asked of the cache).
// A query opens a measuring period with BeginPeriod and adds it to the sums at its end.
#pragma once

#include "measure/cCounter.h"
#include "measure/cTimer.h"

class cCacheStatistics {
 public:
  // Clears every counter, the timers' times and the cache timer's sums.
  void Reset();
  // Zeroes the counters' values and the timers' times; the sums stay.
  void BeginPeriod();
  void AccumulateCounters();
  // Accumulates the cache timer only.
  void AccumulateTimers();
  // Appends the report of the current period to `fileName`, or writes it on standard output when the
  // name is null. False when the file cannot be opened (the error line is printed instead) or written.
  bool Print(const char* fileName) const;

  cCounter mNodeReads[2];
  cCounter mNodeWrites[2];
  cCounter mLeafNodeReads[2];
  cCounter mLeafNodeWrites[2];
  cTimer mCacheTimer;  // DAC reads and writes, and the nodes a flush writes
  cTimer mRealWriteTimer;
  cTimer mRealReadTimer;

 private:
  template <class Operation>
  void ForEachCounter(Operation operation);
  void ResetTimerTimes();
  void PrintTo(FILE* output) const;
};
