// The positional arguments of the benchmark programs: argument `position`, or `fallback` when it is missing.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

inline uint32_t Argument(int argc, char** argv, int position, uint32_t fallback) {
  return argc > position ? static_cast<uint32_t>(std::strtoul(argv[position], nullptr, 10)) : fallback;
}

inline std::string TextArgument(int argc, char** argv, int position, const char* fallback) {
  return argc > position ? argv[position] : fallback;
}
