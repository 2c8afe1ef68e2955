// Test builds only: the platform's fault injector reached from Python, so that the tests can make file calls
// fail (a full disk, a failed read) under the package's calls.
#pragma once

#include <pybind11/pybind11.h>

// Adds _arm_fault(kind, skip=0, count=0, errno=0) and _disarm_fault() to the module.
void RegisterFaultHooks(pybind11::module_& module);
