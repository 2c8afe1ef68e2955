/*
 * Makes names for temporary files next to a target and sweeps up those that an ended build left
 * there. Both methods rely on one pattern, the target's name, a tag and 16 hex digits, so a change
 * to the suffix must be made in the length test of the sweep too. A file that cannot be opened
 * counts as in use and stays.
 */
#include "bulk/cScratchName.h"

#include "platform/cPlatformFile.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>

std::string cScratchName::Beside(const std::string& target, const char* tag) {
  static std::atomic<uint64_t> sequence{0};
  static const uint64_t processSeed = [] {
    std::random_device device;
    const uint64_t random = (static_cast<uint64_t>(device()) << 32) ^ device();
    // A clock and an address as well, where the random device is a fixed sequence.
    const uint64_t clock = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return random ^ (clock * 0x9E3779B97F4A7C15ull) ^ reinterpret_cast<uintptr_t>(&sequence);
  }();
  // The multiplier is odd, so different sequence numbers give different values modulo 2^64, and
  // the atomic counter keeps concurrent calls apart.
  const uint64_t unique = processSeed + (sequence.fetch_add(1) + 1) * 0xD1B54A32D192ED03ull;
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(unique));
  return target + "." + tag + "-" + suffix;
}

void cScratchName::RemoveStale(const std::string& target) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path path(target);
  const fs::path directory = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string base = path.filename().string();
  // The error code form does not throw on a directory that cannot be read; the sweep then just
  // ends.
  for (fs::directory_iterator entry(directory, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    for (const char* tag : {BUILD_TAG, RUN_TAG}) {
      const std::string prefix = base + "." + tag + "-";
      // For "t.db" the prefix "t.db.run-" has 9 characters, so a name must have 25.
      if (name.size() != prefix.size() + 16 || name.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string stale = entry->path().string();
      cPlatformFile probe;
      if (!probe.Open(stale.c_str(), true, cPlatformFile::OPEN_EXISTING)) continue;
      probe.Close();
      cPlatformFile::Remove(stale.c_str(), nullptr);
    }
  }
}
