// kelvara demo: the library's main job end to end. Builds a tree file from a reproducible data set, answers
// point and range queries from it and checks every answer against a brute-force scan, then reports.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "Commands.h"
#include "TreePicture.h"
#include "TreeReports.h"
#include "cDemoData.h"
#include "cProgressBar.h"
#include "cRandom.h"

namespace {

// Declared ahead because the table below needs its address and the body needs the table.
int Run(const cArguments& arguments);

const uint32_t DEFAULT_POINTS = 200000;
const uint32_t POINT_QUERIES = 3000;  // a third of them at points that are not stored
const uint32_t RANGE_QUERIES = 300;
// A fixed seed makes every run with the same number of points ask the same questions.
const uint64_t QUERY_SEED = 1971;

}  // namespace

const cCommand DEMO_COMMAND = {
    "demo", "build a tree from a generated data set and check its answers",
    "Usage: kelvara demo [--points N] [--dir DIR]\n"
    "Generates a reproducible data set of N points of a plane of 32-bit coordinates (uniform, clustered,\n"
    "repeated), builds the tree file DIR/demo.tree from it, answers point and range queries from the file\n"
    "and checks every answer against a brute-force scan, and the file with the tree checker. Prints the\n"
    "tree and cache reports, writes a picture of the tree to DIR/demo.svg and ends with a summary line.\n"
    "Exits non-zero on a wrong answer or a problem in the file.\n\n"
    "  --points N      number of points (default 200000)\n"
    "  --dir DIR       where the files go (default kelvara-demo, created when missing)\n" CACHE_HELP,
    {{"points", 0, true}, {"dir", 0, true}, CACHE_OPTION},
    Run};

namespace {

// A steady clock never runs backwards, so an adjustment of the system time cannot distort the
// measured spans.
typedef std::chrono::steady_clock tClock;

double SecondsSince(tClock::time_point start) { return std::chrono::duration<double>(tClock::now() - start).count(); }

// Two coordinates of 32 bits, matching the widths Build creates the tree with; each fits in word
// 0.
tPoint MakePoint(uint32_t x, uint32_t y) {
  tPoint point(2, cCoordinate(32));
  point[0].SetWord(0, x);
  point[1].SetWord(0, y);
  return point;
}

// Counts the answers and the wrong ones, and the time spent inside the tree.
struct cQueryTally {
  uint32_t mQueries = 0;
  uint32_t mWrong = 0;
  double mSeconds = 0;

  // The tree returns values in its own order, so `found` is taken by value and sorted here.
  // `expected` is not sorted, so callers must pass it in ascending order. Comparing whole vectors
  // also catches missing, extra and repeated values.
  void Check(std::vector<int32_t> found, const std::vector<int32_t>& expected, double seconds) {
    std::sort(found.begin(), found.end());
    mQueries++;
    mWrong += found == expected ? 0 : 1;
    mSeconds += seconds;
  }
};

bool Build(cToolTree& tree, const cDemoData& data, const std::string& path, const cCacheGeometry& cache,
           double& seconds, std::string& error) {
  // Creates with force set, so a demo.tree left by an earlier run is replaced.
  if (!tree.Create(path, {32, 32}, cNodeSizing(), cache, true, error)) return false;
  // The flag tells the bar whether standard error is a terminal.
  cProgressBar progress(stderr, isatty(fileno(stderr)) != 0, data.GetCount(), "points");
  const tClock::time_point start = tClock::now();
  tPoint point = MakePoint(0, 0);
  for (uint32_t i = 0; i < data.GetCount(); i++) {
    point[0].SetWord(0, data.GetX(i));
    point[1].SetWord(0, data.GetY(i));
    // The value stored is the point's position in the data set, so points at the same place remain
    // distinguishable in the answers. The cast keeps the number intact because the count was
    // parsed as an int32_t.
    if (!tree.Insert(point, static_cast<int32_t>(i), error)) return false;
    progress.Update(i + 1, i + 1);
  }
  // Taken before Close, so the reported insert rate leaves out the time closing needs.
  seconds = SecondsSince(start);
  progress.Finish();
  return tree.Close(error);
}

// Each round draws x and y even when they are replaced below. Query 0 asks for the data set's hot
// point; the other multiples of 3 keep the random pair, which in so large a plane is rarely
// stored; the rest, such as 1, 2, 4 and 5, pick a stored point. For 3000 queries that makes 1 hot,
// 999 random and 2000 stored.
void AskPointQueries(cToolTree& tree, const cDemoData& data, cRandom& random, cQueryTally& tally) {
  for (uint32_t i = 0; i < POINT_QUERIES; i++) {
    uint32_t x = static_cast<uint32_t>(random.Next()), y = static_cast<uint32_t>(random.Next());
    if (i == 0) {
      x = data.GetHotX();
      y = data.GetHotY();
    } else if (i % 3 != 0) {
      const uint32_t order = static_cast<uint32_t>(random.Below(data.GetCount()));
      x = data.GetX(order);
      y = data.GetY(order);
    }
    const tClock::time_point start = tClock::now();
    std::vector<int32_t> found;
    std::string damage;
    // Damage is reported without ending the run; whatever was found is still compared, so an
    // incomplete answer counts as wrong.
    if (!tree.Find(MakePoint(x, y), found, damage)) Report(DEMO_COMMAND, damage, EXIT_DAMAGED);
    tally.Check(std::move(found), data.ValuesAt(x, y), SecondsSince(start));
  }
}

void AskRangeQueries(cToolTree& tree, const cDemoData& data, cRandom& random, cQueryTally& tally) {
  for (uint32_t i = 0; i < RANGE_QUERIES; i++) {
    // Centring the box on a stored point guarantees that the right answer is never empty. The two
    // half sides are drawn separately, so long thin boxes occur as well as squares.
    const uint32_t centre = static_cast<uint32_t>(random.Below(data.GetCount()));
    // Half sides from 2^8 to 2^28: from a handful of points to a good part of the plane.
    const uint64_t halfX = uint64_t{1} << (8 + random.Below(21)), halfY = uint64_t{1} << (8 + random.Below(21));
    // Signed 64-bit arithmetic lets the difference go below zero before it is clamped: x = 100
    // with a half side of 256 gives -156, hence 0. Unsigned 32-bit subtraction would wrap to the
    // far end of the plane.
    const uint32_t lowX = static_cast<uint32_t>(std::max<int64_t>(0, int64_t{data.GetX(centre)} - int64_t(halfX)));
    const uint32_t lowY = static_cast<uint32_t>(std::max<int64_t>(0, int64_t{data.GetY(centre)} - int64_t(halfY)));
    // The 64-bit sum can pass the top of the plane before it is cut back: 0xFFFFFF00 + 256 is
    // 0x100000000, which becomes 0xFFFFFFFF.
    const uint32_t highX = static_cast<uint32_t>(std::min<uint64_t>(0xFFFFFFFFu, data.GetX(centre) + halfX));
    const uint32_t highY = static_cast<uint32_t>(std::min<uint64_t>(0xFFFFFFFFu, data.GetY(centre) + halfY));
    const tClock::time_point start = tClock::now();
    std::vector<int32_t> found;
    std::string damage;
    if (!tree.Range(MakePoint(lowX, lowY), MakePoint(highX, highY), found, damage)) Report(DEMO_COMMAND, damage, EXIT_DAMAGED);
    tally.Check(std::move(found), data.ValuesIn(lowX, lowY, highX, highY), SecondsSince(start));
  }
}

int Run(const cArguments& arguments) {
  std::string error;
  cCacheGeometry cache;
  int32_t count = static_cast<int32_t>(DEFAULT_POINTS);
  if (!CountPositionals(arguments, 0, 0, error) || !ParseCache(arguments, cache, error) ||
      (arguments.Has("points") && (!ParseValue(arguments.Get("points"), count, error) || count < 1))) {
    // A number below 1 can parse without any message, so the text is supplied here; messages from
    // the other checks are kept.
    if (error.empty()) error = "--points wants a positive number";
    return Report(DEMO_COMMAND, error + " (see 'kelvara demo --help')", EXIT_USAGE);
  }
  const std::filesystem::path directory = arguments.Get("dir", "kelvara-demo");
  std::error_code madeError;
  std::filesystem::create_directories(directory, madeError);
  // The error code is tested, not the return value, because create_directories also returns false
  // when the directory already exists.
  if (madeError) return Report(DEMO_COMMAND, directory.string() + ": " + madeError.message(), EXIT_IO);
  const std::string treePath = (directory / "demo.tree").string();
  const std::string picturePath = (directory / "demo.svg").string();

  const cDemoData data(static_cast<uint32_t>(count));
  std::printf("Building %s from %u points (a plane of 32-bit coordinates: uniform, clustered, repeated)\n",
              treePath.c_str(), data.GetCount());
  // Flushed so that the line is out before the progress bar starts on standard error, even when
  // standard output is buffered.
  std::fflush(stdout);
  cToolTree tree;
  double insertSeconds = 0;
  if (!Build(tree, data, treePath, cache, insertSeconds, error)) {
    return Report(DEMO_COMMAND, error, tree.GetFailureExit());
  }
  std::printf("Inserted them in %.2f s\n", insertSeconds);

  // Build has closed the tree, so the queries run against the file as written and not against the
  // state the inserts left in memory.
  if (!tree.Open(treePath, true, cache, error)) return Report(DEMO_COMMAND, error, tree.GetFailureExit());
  cRandom random(QUERY_SEED);
  cQueryTally tally;
  // Both query rounds draw from one generator, so swapping them or changing the number of draws in
  // the first alters the boxes of the second.
  AskPointQueries(tree, data, random, tally);
  AskRangeQueries(tree, data, random, tally);
  std::printf("Asked %u point queries (a third at absent points) and %u range queries of the file opened\n"
              "read-only, and compared every answer with a brute-force scan of the data set\n",
              POINT_QUERIES, RANGE_QUERIES);
  std::vector<std::string> problems;
  // Only a check that failed without naming a problem ends the run; named problems are printed and
  // the reports still follow.
  if (!tree.Check(problems, error) && problems.empty()) return Report(DEMO_COMMAND, error, tree.GetFailureExit());
  for (const std::string& problem : problems) Report(DEMO_COMMAND, treePath + ": " + problem, EXIT_DAMAGED);
  std::printf(problems.empty() ? "The tree checker found no problems in the file\n\n"
                               : "The tree checker found problems in the file\n\n");
  PrintTreeReport(tree);
  PrintCacheReport(tree);
  const int drawn = WriteTreePicture(tree, cPictureChoice(), picturePath, error);
  if (drawn != EXIT_OK) return Report(DEMO_COMMAND, error, drawn);
  std::printf("\nPicture of the tree: %s\n", picturePath.c_str());
  tree.Close();

  std::error_code sizeError;
  const double megabytes = std::filesystem::file_size(treePath, sizeError) / 1048576.0;
  const std::string verdict = tally.mWrong == 0 ? "all answers correct"
                                                : std::to_string(tally.mWrong) + " of " +
                                                      std::to_string(tally.mQueries) + " answers wrong";
  // The rates fall back to 0 when no time was measured, which avoids a division by zero.
  std::printf("%u points, %.0f inserts/s, %.0f queries/s, file %.1f MiB, %s\n", data.GetCount(),
              insertSeconds > 0 ? data.GetCount() / insertSeconds : 0.0,
              tally.mSeconds > 0 ? tally.mQueries / tally.mSeconds : 0.0, megabytes, verdict.c_str());
  // Success needs both correct answers and a clean check. The summary line speaks of the answers
  // alone, so it can read "all answers correct" while the exit status reports damage.
  return tally.mWrong == 0 && problems.empty() ? EXIT_OK : EXIT_DAMAGED;
}

}  // namespace
