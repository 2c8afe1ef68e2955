// Test-only switch that makes platform file calls fail, so that the failure paths above them can be
// exercised. Disarmed it costs one relaxed load per call.
#pragma once

#include <cstdint>

class cFaultInjector {
 public:
  enum eFault { NONE, FAIL_WRITE, SHORT_WRITE, FAIL_READ, SHORT_READ, FAIL_SYNC, FAIL_REMOVE, FAIL_MAP };

  // After `skip` calls of the fault's kind have passed, the next `count` calls fail (0: every one), with the
  // system code `error` (0: the backend's own code for a failed transfer).
  static void Arm(eFault fault, uint32_t skip, uint32_t count, int error = 0);
  static void Disarm();
  // False once the last of `count` failures struck, or after Disarm: tells a test whether it struck.
  static bool IsArmed();
  // Asked by the platform backends before each call of that kind.
  static bool Strikes(eFault fault);
  // The code a struck call fails with: the armed one, else `own`.
  static int StruckError(int own);
};
