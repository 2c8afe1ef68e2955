// Checks of the plain arguments (sizes, bit widths, paths), with errors that name the argument.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

const uint64_t kLargestCacheBytes = 2ull << 30;  // the API's ceiling on the node cache

// A non-negative integer no larger than `largest`: TypeError for a non-integer, ValueError otherwise.
uint64_t ReadCount(pybind11::handle number, const char* argument, uint64_t largest);
// A non-negative integer of any size as its bytes, least significant first (at least one byte).
std::string ReadUnsignedBytes(pybind11::handle number, const char* argument);
// The widths of a space: a non-empty sequence of positive integers.
std::vector<uint32_t> ReadBits(pybind11::handle bits);
// A thread count: None is 0, the API's default (one per hardware thread); else a positive integer.
uint32_t ReadThreads(pybind11::handle threads);
// A str or os.PathLike, as the file system's bytes.
std::string ReadPath(pybind11::handle path);
