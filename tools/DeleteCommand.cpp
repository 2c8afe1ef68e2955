// kelvara delete: removes the items of a point with a value, or every item inside a box, commits, and prints
// how many went.
#include <cstdio>

#include "Commands.h"

namespace {

// Declared ahead so that the table can point to it, while its body reports through the table.
int RunDelete(const cArguments& arguments);

}  // namespace

const cCommand DELETE_COMMAND = {
    "delete", "delete the items of a point and value, or inside a box",
    "Usage: kelvara delete FILE x,y,... --value V\n"
    "       kelvara delete FILE --low x,y,... --high x,y,...\n"
    "Deletes every item stored at the point with the value V, or every item inside the box from the low\n"
    "to the high corner, both included; commits and prints the number of items deleted.\n\n"
    "  --value V       the value of the items at the point\n"
    "  --low x,y,...   the low corner\n"
    "  --high x,y,...  the high corner\n" CACHE_HELP,
    {{"value", 0, true}, {"low", 0, true}, {"high", 0, true}, CACHE_OPTION},
    RunDelete};

namespace {

// The point and value, or the box, of the command line; false with `error` set for a malformed one.
bool ReadTarget(const cArguments& arguments, const std::vector<uint32_t>& bits, tPoint& low, tPoint& high,
                int32_t& value, std::string& error) {
  // With --value the point is the second positional, whose presence RunDelete has checked by now;
  // `high` becomes a copy of `low`, a box of one point. The corners are parsed against the tree's
  // own bit widths, so the tree has to be open first.
  if (arguments.Has("value")) {
    if (!ParsePoint(arguments.GetPositionals()[1], bits, low, error)) return false;
    high = low;
    return ParseValue(arguments.Get("value"), value, error);
  }
  if (!ParsePoint(arguments.Get("low"), bits, low, error) || !ParsePoint(arguments.Get("high"), bits, high, error)) {
    return false;
  }
  for (size_t i = 0; i < low.size(); i++) {
    // Equal coordinates pass, since both corners belong to the box: 5 to 5 is one value wide, 6 to
    // 5 is refused.
    if (high[i] < low[i]) {
      error = "the low corner lies above the high corner in dimension " + std::to_string(i);
      return false;
    }
  }
  return true;
}

int RunDelete(const cArguments& arguments) {
  std::string error;
  const bool byValue = arguments.Has("value");
  const bool byBox = arguments.Has("low") || arguments.Has("high");
  // `error` doubles as the failure flag, so the results of CountPositionals and ParseCache can be
  // ignored. A lone --low passes the first test but fails the second, which wants both corners.
  if (byValue && byBox) error = "a point with --value, or --low and --high, not both";
  else if (!byValue && !(arguments.Has("low") && arguments.Has("high"))) error = "--value, or --low and --high, are required";
  else CountPositionals(arguments, byValue ? 2 : 1, byValue ? 2 : 1, error);
  cCacheGeometry cache;
  // Skipped after an earlier error, so that the first message is the one shown.
  if (error.empty()) ParseCache(arguments, cache, error);
  if (!error.empty()) return Report(DELETE_COMMAND, error + " (see 'kelvara delete --help')", EXIT_USAGE);
  cToolTree tree;
  if (!tree.Open(arguments.GetPositionals()[0], false, cache, error)) return Report(DELETE_COMMAND, error, tree.GetFailureExit());
  tPoint low, high;
  int32_t value = 0;
  // Malformed coordinates count as bad input, not as a usage error, because whether they fit
  // depends on the file's space.
  if (!ReadTarget(arguments, tree.GetBits(), low, high, value, error)) return Report(DELETE_COMMAND, error, EXIT_BAD_INPUT);
  uint64_t removed = 0;
  const bool deleted = byValue ? tree.Delete(low, value, removed, error) : tree.DeleteBox(low, high, removed, error);
  // A failed deletion skips Close. The count is printed only after both have succeeded.
  if (!deleted || !tree.Close(error)) return Report(DELETE_COMMAND, error, tree.GetFailureExit());
  std::printf("%llu\n", static_cast<unsigned long long>(removed));
  return EXIT_OK;
}

}  // namespace
