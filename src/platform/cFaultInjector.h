// Test-only switch that makes platform file calls fail, so that the failure paths above them can be
// exercised. Disarmed it costs one relaxed load per call.
#pragma once

#include <cstdint>

class cFaultInjector {
 public:
  enum eFault { NONE, FAIL_WRITE, SHORT_WRITE, FAIL_READ, SHORT_READ, FAIL_SYNC };

  // After `skip` calls of the fault's kind have passed, the next `count` calls fail (0: every one).
  static void Arm(eFault fault, uint32_t skip, uint32_t count);
  static void Disarm();
  // False once the last of `count` failures struck, or after Disarm: tells a test whether it struck.
  static bool IsArmed();
  // Asked by the platform backends before each call of that kind.
  static bool Strikes(eFault fault);
};
