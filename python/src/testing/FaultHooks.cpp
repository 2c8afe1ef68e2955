/*
 * Gives Python two functions that switch the platform's injected file faults on and off. A fault
 * kind arrives as a string, is mapped to the injector's enum and is passed on with its counts and
 * error code.
 */
#include "testing/FaultHooks.h"

#include <string>

#include "platform/cFaultInjector.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

cFaultInjector::eFault FaultNamed(const std::string& kind) {
  if (kind == "write") return cFaultInjector::FAIL_WRITE;
  if (kind == "short_write") return cFaultInjector::SHORT_WRITE;
  if (kind == "read") return cFaultInjector::FAIL_READ;
  if (kind == "sync") return cFaultInjector::FAIL_SYNC;
  throw py::value_error("kind: '" + kind + "' is none of 'write', 'short_write', 'read' and 'sync'");
}

}  // namespace

void RegisterFaultHooks(py::module_& module) {
  module.def(
      "_arm_fault",
      [](const std::string& kind, uint32_t skip, uint32_t count, int error) {
        // The name is resolved while the arguments are evaluated, so an unknown kind raises
        // ValueError before Arm is entered.
        cFaultInjector::Arm(FaultNamed(kind), skip, count, error);
      },
      "_arm_fault(kind, skip=0, count=0, errno=0)\n\nTests only: after `skip` file calls of the kind, the next "
      "`count` (0: every one) fail with `errno` (0: the platform's own code).",
      "kind"_a, "skip"_a = 0, "count"_a = 0, "errno"_a = 0);
  module.def("_disarm_fault", &cFaultInjector::Disarm, "_disarm_fault()\n\nTests only: file calls succeed again.");
}
