// kelvara nearest: the stored points nearest to a point, one CSV line each: distance, coordinates, value;
// --batch answers a point per input line in one process.
#include <cstdio>
#include <memory>
#include <string>

#include "Commands.h"
#include "cBatchReader.h"
#include "cPointPrinter.h"

namespace {

// Declared ahead so that NEAREST_COMMAND can hold its address.
int RunNearest(const cArguments& arguments);

}  // namespace

const cCommand NEAREST_COMMAND = {
    "nearest", "print the stored points nearest to a point",
    "Usage: kelvara nearest FILE (x,y,... | --batch POINTS) [-k K] [--max-distance D] [--metric l2|l1|linf]\n"
    "       [--ties]\n"
    "Prints the K points nearest to the point, nearest first, one line each: the distance, the coordinates,\n"
    "then the value, separated by commas (the tree is opened read-only). Distances are exact integers;\n"
    "points at one distance come in the order of their coordinates, then of their values.\n\n"
    "  --batch POINTS     read the points from the file POINTS ('-': standard input), one a line ('#' lines\n"
    "                     and blank ones are skipped). Each line's answer is a block that starts with\n"
    "                     '# line N'. A malformed line is reported with its number and left out, the others\n"
    "                     answered; the exit status is then 1\n"
    "  -k K               how many points (default 1); 'all' for every point within --max-distance\n"
    "  --max-distance D   no point farther than D (decimal or 0x hexadecimal)\n"
    "  --metric M         l2: the squared Euclidean distance (default), l1: Manhattan, linf: Chebyshev\n"
    "  --ties             also every point as far as the K-th\n" READ_CACHE_HELP MAP_HELP BUSY_HELP,
    {{"k", 'k', true}, {"max-distance", 0, true}, {"metric", 0, true}, {"ties", 0, false}, {"batch", 0, true},
     CACHE_OPTION, MAP_OPTION, BUSY_OPTION},
    RunNearest};

namespace {

// Wider than any distance of a space of 1024-bit coordinates.
const uint32_t DISTANCE_BITS = 4096;

// Both types carry their library free function, so a return at any point releases what they hold;
// a null pointer is not passed to it.
typedef std::unique_ptr<kv_nearest_options, void (*)(kv_nearest_options*)> tOptions;
typedef std::unique_ptr<kv_results, void (*)(kv_results*)> tResults;

// The options the command line asks for; false with `error` set when one is malformed.
bool ReadOptions(const cArguments& arguments, kv_nearest_options* options, std::string& error) {
  // Without -k this reads as "1" and takes the same path as a number that was typed.
  const std::string k = arguments.Get("k", "1");
  if (k == "all") {
    kv_nearest_options_set_count(options, KV_ALL);
  } else {
    // A width of 64 bits makes Parse refuse a count that would not fit the library's 64-bit
    // argument.
    cCoordinate count;
    if (!cCoordinate::Parse(k, 64, count, error)) {
      error = "-k: " + error;
      return false;
    }
    // The count comes in 32-bit words, the low one first. For 4294967298 word 1 is 1 and word 0 is
    // 2, which gives (1 << 32) | 2. The cast comes before the shift, since a 32-bit value cannot
    // be shifted by 32.
    kv_nearest_options_set_count(options, static_cast<uint64_t>(count.GetWord(1)) << 32 | count.GetWord(0));
  }
  const std::string metric = arguments.Get("metric", "l2");
  // Names are checked first, so the last branch of the choice below stands for linf and not for a
  // misspelt metric.
  if (metric != "l2" && metric != "l1" && metric != "linf") {
    error = "--metric: '" + metric + "' is none of l2, l1, linf";
    return false;
  }
  kv_nearest_options_set_metric(options, metric == "l2" ? KV_SQUARED_EUCLIDEAN : metric == "l1" ? KV_MANHATTAN : KV_CHEBYSHEV);
  kv_nearest_options_set_ties(options, arguments.Has("ties") ? 1 : 0);
  // Without the option no limit is set and the options keep what they were created with.
  if (arguments.Has("max-distance")) {
    cCoordinate distance;
    if (!cCoordinate::Parse(arguments.Get("max-distance"), DISTANCE_BITS, distance, error)) {
      error = "--max-distance: " + error;
      return false;
    }
    // The bound is passed as a byte string of fixed length, (4096 + 7) / 8 = 512 bytes, however
    // small the number is.
    std::vector<uint8_t> bytes((DISTANCE_BITS + 7) / 8);
    distance.ToBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    kv_nearest_options_set_max_distance(options, bytes.data(), bytes.size());
  }
  return true;
}

// Results `first` up to `end` of `results`.
void PrintResults(const kv_results* results, const std::vector<uint32_t>& bits, uint64_t first, uint64_t end) {
  // Distances lie one after another, each `distanceBytes` long, and can be wider than any built-in
  // integer. They are therefore formatted as points of a single coordinate: 9 bytes make one of 72
  // bits.
  const uint32_t distanceBytes = kv_results_distance_bytes(results);
  const cPointPrinter distances(stdout, {distanceBytes * 8});
  cPointPrinter points(stdout, bits);
  uint32_t pointBytes = 0;
  // Each coordinate takes whole bytes: widths of 12 and 32 bits need 2 + 4 = 6 bytes a point, so
  // result r starts at byte 6 * r.
  for (uint32_t width : bits) pointBytes += (width + 7) / 8;
  // `end` is excluded, so equal bounds print nothing.
  for (uint64_t r = first; r < end; r++) {
    // Printed without a line end, because the coordinates and the value follow on the same line.
    std::printf("%s,", distances.Format(kv_results_distances(results) + r * distanceBytes).c_str());
    cPointPrinter::Print(&points, kv_results_point_bytes(results) + r * pointBytes, kv_results_values(results)[r]);
  }
}

// The blocks of one chunk of points from one batch call, their results' number in `found`; the status of
// its outcome.
int AnswerChunk(cToolTree& tree, const kv_nearest_options* options, const cBatchReader& points, uint64_t& found) {
  kv_results* answered = nullptr;
  // Results and a failure can come back together, so both are looked at: what was answered is
  // printed, then the failure is reported.
  kv_status* failure = kv_nearest_batch_bytes(tree.GetIndex(), points.GetCount(), points.GetLows(), options, &answered);
  const tResults results(answered, kv_results_free);
  // Without results the loop does not run, and the chunk is left to the report below.
  for (size_t q = 0; results != nullptr && q < points.GetCount(); q++) {
    PrintBlockStart(points.GetLine(q));
    // Offsets mark where each point's results begin, with one more entry for the end. Offsets 0,
    // 3, 5 give results 0 to 2 to the first point and 3 and 4 to the second.
    PrintResults(results.get(), tree.GetBits(), kv_results_offsets(results.get())[q],
                 kv_results_offsets(results.get())[q + 1]);
  }
  // Without results the caller's `found` is left as it was.
  if (results != nullptr) found = kv_results_count(results.get());
  return ReportBatchFailure(NEAREST_COMMAND, failure, results != nullptr, points, 0, points.GetCount());
}

int RunNearest(const cArguments& arguments) {
  std::string error;
  const bool batch = arguments.Has("batch");
  // With --batch only FILE may stand on the command line; otherwise the point must follow it.
  if (!CountPositionals(arguments, batch ? 1 : 2, batch ? 1 : 2, error)) {
    // Replaces the general message about the number of arguments when a point was given beside
    // --batch.
    if (batch && arguments.GetPositionals().size() == 2) error = "--batch or a point, not both";
    return Report(NEAREST_COMMAND, error + " (see 'kelvara nearest --help')", EXIT_USAGE);
  }
  tOptions options(kv_nearest_options_new(), kv_nearest_options_free);
  if (options == nullptr) return Report(NEAREST_COMMAND, "no memory", EXIT_IO);
  // Read before the tree is opened, so a malformed option is reported without touching FILE.
  if (!ReadOptions(arguments, options.get(), error)) return Report(NEAREST_COMMAND, error, EXIT_USAGE);
  cToolTree tree;
  const int status = OpenForReading(NEAREST_COMMAND, arguments, tree);
  if (status != EXIT_OK) return status;
  if (batch) {
    // The 1 says that an input line holds one point; query passes 2 for the two corners of a box.
    // The function captures `tree` and `options` by reference, and both live until AnswerBatch has
    // returned.
    return AnswerBatch(NEAREST_COMMAND, tree, arguments.Get("batch"), 1, "points",
                       [&](const cBatchReader& points, uint64_t& found) {
                         return AnswerChunk(tree, options.get(), points, found);
                       });
  }
  tPoint point;
  // Possible only now: the open tree supplies the number of coordinates and their widths.
  if (!ParsePoint(arguments.GetPositionals()[1], tree.GetBits(), point, error)) {
    return Report(NEAREST_COMMAND, error, EXIT_BAD_INPUT);
  }
  kv_results* found = nullptr;
  kv_status* failure = tree.Nearest(point, options.get(), &found);
  const tResults results(found, kv_results_free);
  // Printed before the failure is looked at, so an answer cut short still reaches the user,
  // followed by a warning.
  if (results != nullptr) PrintResults(results.get(), tree.GetBits(), 0, kv_results_count(results.get()));
  if (failure == nullptr) return EXIT_OK;
  // Message and code are copied out before the status that holds them is freed.
  const std::string message = kv_status_message(failure);
  const kv_code code = kv_status_code(failure);
  kv_status_free(failure);
  // "warning: " marks a failure that came with results; without them the message stands as a plain
  // error. The exit status follows the code in both cases.
  return Report(NEAREST_COMMAND, (results != nullptr ? "warning: " : "") + message,
                cToolTree::ExitCodeOf(code));
}

}  // namespace
