/*
 * Keeps the access counts and times of a cache and prints them as a text report. BeginPeriod
 * zeroes the period's values, the owner then moves the public counters and timers directly, and
 * the two Accumulate methods add the period to the sums. Print shows the period's values, not the
 * sums, so it has to run before the next BeginPeriod or Reset.
 */
#include "measure/cCacheStatistics.h"

#include <cstdio>

namespace {
const int REAL = 0;
const int DAC = 1;

void PrintAccessLine(FILE* output, const char* label, uint32_t nodes, uint32_t leafNodes) {
  std::fprintf(output, "%s %u \t (nodes: %u \t + \t leaf nodes: %u)\n", label, nodes + leafNodes, nodes,
               leafNodes);
}
}  // namespace

// The one list of counter arrays behind Reset, BeginPeriod and AccumulateCounters: a counter left
// out here would be neither zeroed nor summed.
template <class Operation>
void cCacheStatistics::ForEachCounter(Operation operation) {
  for (int kind = REAL; kind <= DAC; kind++) {
    operation(mNodeReads[kind]);
    operation(mNodeWrites[kind]);
    operation(mLeafNodeReads[kind]);
    operation(mLeafNodeWrites[kind]);
  }
}

void cCacheStatistics::ResetTimerTimes() {
  mCacheTimer.ResetTimes();
  mRealWriteTimer.ResetTimes();
  mRealReadTimer.ResetTimes();
}

void cCacheStatistics::Reset() {
  ForEachCounter([](cCounter& counter) { counter.Clear(); });
  ResetTimerTimes();
  // The real timers need no such call, as AccumulateTimers never adds to their sums.
  mCacheTimer.ClearSums();
}

void cCacheStatistics::BeginPeriod() {
  ForEachCounter([](cCounter& counter) { counter.Reset(); });
  ResetTimerTimes();
}

void cCacheStatistics::AccumulateCounters() {
  ForEachCounter([](cCounter& counter) { counter.Accumulate(); });
}

void cCacheStatistics::AccumulateTimers() { mCacheTimer.Accumulate(); }

bool cCacheStatistics::Print(const char* fileName) const {
  bool written = false;
  if (fileName == nullptr) {
    PrintTo(stdout);
    written = true;
  } else if (FILE* file = std::fopen(fileName, "a")) {
    PrintTo(file);
    // Closing writes out what is still buffered, so a failure at that point also makes the result
    // false.
    written = std::fclose(file) == 0;
  } else {
    std::printf("Error opening file %s for writing!\n", fileName);
  }
  // A null argument flushes every open output stream, so the report or the error line on standard
  // output appears at once.
  std::fflush(nullptr);
  return written;
}

void cCacheStatistics::PrintTo(FILE* output) const {
  const uint32_t readDac = mNodeReads[DAC].GetValue();
  const uint32_t readReal = mNodeReads[REAL].GetValue();
  const uint32_t writeDac = mNodeWrites[DAC].GetValue();
  const uint32_t writeReal = mNodeWrites[REAL].GetValue();
  const uint32_t leafReadDac = mLeafNodeReads[DAC].GetValue();
  const uint32_t leafReadReal = mLeafNodeReads[REAL].GetValue();
  const uint32_t leafWriteDac = mLeafNodeWrites[DAC].GetValue();
  const uint32_t leafWriteReal = mLeafNodeWrites[REAL].GetValue();

  std::fputs("****************************** Cache statistics: ******************************\n", output);
  std::fputs("Complete Cache Time: ", output);
  mCacheTimer.PrintTo(output, "\n");
  std::fputs("Real timers:  Write: ", output);
  mRealWriteTimer.PrintTo(output, " \t ");
  std::fputs("Read: ", output);
  mRealReadTimer.PrintTo(output, "\n\n");
  // With 7 node reads, 2 node writes, 10 leaf reads and 1 leaf write this line shows 20 (nodes: 9,
  // leaf nodes: 11).
  PrintAccessLine(output, "DAC All:    all:", readDac + writeDac, leafReadDac + leafWriteDac);
  PrintAccessLine(output, "           real:", readReal + writeReal, leafReadReal + leafWriteReal);
  PrintAccessLine(output, "DAC Read:   all:", readDac, leafReadDac);
  PrintAccessLine(output, "           real:", readReal, leafReadReal);
  PrintAccessLine(output, "DAC Write:  all:", writeDac, leafWriteDac);
  PrintAccessLine(output, "           real:", writeReal, leafWriteReal);
  std::fputs("*******************************************************************************\n", output);
}
