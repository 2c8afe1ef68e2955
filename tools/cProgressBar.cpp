/*
 * Keeps one terminal line up to date with the progress. Update returns early when drawing is
 * disabled or the last draw is too recent, and otherwise writes the line that Format builds.
 * Finish erases it, and mDrawn makes it write nothing when no line is showing.
 */
#include "cProgressBar.h"

#include <algorithm>

namespace {

const int BAR_WIDTH = 30;
const double REDRAW_SECONDS = 0.1;

std::string Duration(double seconds) {
  // Rounded before it is split, so 59.7 seconds show as 1:00 and not as 0:60.
  const uint64_t whole = static_cast<uint64_t>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(whole / 3600),
                  static_cast<unsigned long long>(whole / 60 % 60), static_cast<unsigned long long>(whole % 60));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(whole / 60),
                  static_cast<unsigned long long>(whole % 60));
  }
  return text;
}

}  // namespace

// The last draw starts out as the start time, so work done within REDRAW_SECONDS shows no bar.
cProgressBar::cProgressBar(FILE* output, bool enabled, uint64_t total, const std::string& unit)
    : mOutput(output), mEnabled(enabled), mTotal(total), mUnit(unit), mStart(tClock::now()), mLastDraw(mStart) {}

std::string cProgressBar::Format(uint64_t done, uint64_t total, uint64_t count, double seconds,
                                 const std::string& unit) {
  const double rate = seconds > 0 ? count / seconds : 0.0;
  char text[160];
  if (total == 0) {
    std::snprintf(text, sizeof text, "%llu %s  %.0f/s", static_cast<unsigned long long>(count), unit.c_str(), rate);
    return text;
  }
  // Capped, since a `done` beyond the total would make the number of dots below negative.
  const double fraction = std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
  const int filled = static_cast<int>(fraction * BAR_WIDTH);
  const std::string bar = std::string(filled, '#') + std::string(BAR_WIDTH - filled, '.');
  // Takes the average pace so far: a quarter done after 10 seconds leaves 10 / 0.25 - 10 = 30.
  // With nothing done there is no pace to go by.
  const std::string eta = fraction > 0 ? Duration(seconds / fraction - seconds) : "?";
  std::snprintf(text, sizeof text, "[%s] %3.0f%%  %llu %s  %.0f/s  ETA %s", bar.c_str(), fraction * 100,
                static_cast<unsigned long long>(count), unit.c_str(), rate, eta.c_str());
  return text;
}

void cProgressBar::Update(uint64_t done, uint64_t count) {
  if (!mEnabled) return;
  const tClock::time_point now = tClock::now();
  if (std::chrono::duration<double>(now - mLastDraw).count() < REDRAW_SECONDS) return;
  mLastDraw = now;
  const double seconds = std::chrono::duration<double>(now - mStart).count();
  // The escape sequence erases what a longer earlier line left on the right. No newline is
  // written, so the flush is what brings the line out at once.
  std::fprintf(mOutput, "\r%s\033[K", Format(done, mTotal, count, seconds, mUnit).c_str());
  std::fflush(mOutput);
  mDrawn = true;
}

void cProgressBar::Finish() {
  if (!mDrawn) return;
  std::fprintf(mOutput, "\r\033[K");
  std::fflush(mOutput);
  mDrawn = false;
}
