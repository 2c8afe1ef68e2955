// Runs a timer for the lifetime of the object when measuring is on.
#pragma once

#include "measure/cTimer.h"

class cTimerRun {
 public:
  cTimerRun(cTimer& timer, bool measure) : mTimer(measure ? &timer : nullptr) {
    if (mTimer) mTimer->Run();
  }
  cTimerRun(const cTimerRun&) = delete;
  cTimerRun& operator=(const cTimerRun&) = delete;
  ~cTimerRun() {
    if (mTimer) mTimer->Stop();
  }

 private:
  cTimer* mTimer;
};
