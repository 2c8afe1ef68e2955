/*
 * Keeps one armed fault and its countdown in process-wide atomics, which Arm fills, Strikes uses
 * up call by call and StruckError reads for the code to report.
 */
#include "platform/cFaultInjector.h"

#include <atomic>

namespace {
std::atomic<int> gArmed{cFaultInjector::NONE};
std::atomic<uint32_t> gSkip{0};     // calls of the armed kind still to pass
std::atomic<uint32_t> gStrikes{0};  // failures still to come; 0 while armed: no end
std::atomic<int> gError{0};         // code of the struck calls; 0: the backend's own
}  // namespace

void cFaultInjector::Arm(eFault fault, uint32_t skip, uint32_t count, int error) {
  gArmed.store(NONE, std::memory_order_relaxed);
  gError.store(error, std::memory_order_relaxed);
  gSkip.store(skip, std::memory_order_relaxed);
  gStrikes.store(count, std::memory_order_relaxed);
  gArmed.store(fault, std::memory_order_relaxed);
}

void cFaultInjector::Disarm() { gArmed.store(NONE, std::memory_order_relaxed); }

bool cFaultInjector::IsArmed() { return gArmed.load(std::memory_order_relaxed) != NONE; }

bool cFaultInjector::Strikes(eFault fault) {
  if (gArmed.load(std::memory_order_relaxed) != fault || fault == NONE) return false;
  if (gSkip.load(std::memory_order_relaxed) > 0) {
    gSkip.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }
  // A count of 0 matches neither branch, so the fault stays armed. Arm(FAIL_WRITE, 2, 1) lets two
  // writes pass, fails the third and disarms itself.
  const uint32_t strikes = gStrikes.load(std::memory_order_relaxed);
  if (strikes == 1) Disarm();
  if (strikes > 1) gStrikes.store(strikes - 1, std::memory_order_relaxed);
  return true;
}

int cFaultInjector::StruckError(int own) {
  // Still yields the armed code after the last strike, since Disarm leaves gError alone.
  const int error = gError.load(std::memory_order_relaxed);
  return error != 0 ? error : own;
}
