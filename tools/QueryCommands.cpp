// kelvara find and kelvara query: the values stored at a point or inside a box, one per line.
#include <cstdio>

#include "Commands.h"

namespace {

int RunFind(const cArguments& arguments);
int RunQuery(const cArguments& arguments);

}  // namespace

const cCommand FIND_COMMAND = {
    "find", "print the values stored at a point",
    "Usage: kelvara find FILE x,y,... [--count]\n"
    "Prints the values stored at the point, one per line (the tree is opened read-only).\n\n"
    "  --count         print only the number of values\n" READ_CACHE_HELP,
    {{"count", 0, false}, CACHE_OPTION},
    RunFind};

const cCommand QUERY_COMMAND = {
    "query", "print the values stored inside a box",
    "Usage: kelvara query FILE --low x,y,... --high x,y,... [--count]\n"
    "Prints the values of the points inside the box from the low to the high corner, both included, one\n"
    "per line (the tree is opened read-only).\n\n"
    "  --low x,y,...   the low corner\n"
    "  --high x,y,...  the high corner\n"
    "  --count         print only the number of values\n" READ_CACHE_HELP,
    {{"low", 0, true}, {"high", 0, true}, {"count", 0, false}, CACHE_OPTION},
    RunQuery};

namespace {

// Prints the answer, also the part a damaged tree gave; then the warning naming the damage and its status.
int PrintAnswer(const cCommand& command, const cToolTree& tree, bool answered, const std::vector<int32_t>& values,
                const std::string& damage, bool countOnly) {
  if (countOnly) {
    std::printf("%zu\n", values.size());
  } else {
    for (int32_t value : values) std::printf("%d\n", value);
  }
  if (answered) return EXIT_OK;
  std::fflush(stdout);
  return Report(command, "warning: " + damage, tree.GetFailureExit());
}

int RunFind(const cArguments& arguments) {
  std::string error;
  if (!CountPositionals(arguments, 2, 2, error)) {
    return Report(FIND_COMMAND, error + " (see 'kelvara find --help')", EXIT_USAGE);
  }
  cToolTree tree;
  const int status = OpenForReading(FIND_COMMAND, arguments, tree);
  if (status != EXIT_OK) return status;
  tPoint point;
  if (!ParsePoint(arguments.GetPositionals()[1], tree.GetBits(), point, error)) {
    return Report(FIND_COMMAND, error, EXIT_BAD_INPUT);
  }
  std::vector<int32_t> values;
  const bool answered = tree.Find(point, values, error);
  return PrintAnswer(FIND_COMMAND, tree, answered, values, error, arguments.Has("count"));
}

int RunQuery(const cArguments& arguments) {
  std::string error;
  if (!CountPositionals(arguments, 1, 1, error) || !arguments.Has("low") || !arguments.Has("high")) {
    if (error.empty()) error = "--low and --high are required";
    return Report(QUERY_COMMAND, error + " (see 'kelvara query --help')", EXIT_USAGE);
  }
  cToolTree tree;
  const int status = OpenForReading(QUERY_COMMAND, arguments, tree);
  if (status != EXIT_OK) return status;
  tPoint low, high;
  if (!ParsePoint(arguments.Get("low"), tree.GetBits(), low, error) ||
      !ParsePoint(arguments.Get("high"), tree.GetBits(), high, error)) {
    return Report(QUERY_COMMAND, error, EXIT_BAD_INPUT);
  }
  for (size_t i = 0; i < low.size(); i++) {
    if (high[i] < low[i]) {
      return Report(QUERY_COMMAND, "the low corner lies above the high corner in dimension " + std::to_string(i),
                    EXIT_BAD_INPUT);
    }
  }
  std::vector<int32_t> values;
  const bool answered = tree.Range(low, high, values, error);
  return PrintAnswer(QUERY_COMMAND, tree, answered, values, error, arguments.Has("count"));
}

}  // namespace
