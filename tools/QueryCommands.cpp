// kelvara find and kelvara query: the values stored at a point or inside a box, one per line.
#include <cstdio>

#include "Commands.h"
#include "cPointPrinter.h"

namespace {

int RunFind(const cArguments& arguments);
int RunQuery(const cArguments& arguments);

}  // namespace

const cCommand FIND_COMMAND = {
    "find", "print the values stored at a point",
    "Usage: kelvara find FILE x,y,... [--count | --points]\n"
    "Prints the values stored at the point, one per line (the tree is opened read-only).\n\n"
    "  --count         print only the number of values\n"
    "  --points        print each point and its value as a CSV line, as load reads them\n" READ_CACHE_HELP,
    {{"count", 0, false}, {"points", 0, false}, CACHE_OPTION},
    RunFind};

const cCommand QUERY_COMMAND = {
    "query", "print the values stored inside a box",
    "Usage: kelvara query FILE --low x,y,... --high x,y,... [--count | --points]\n"
    "Prints the values of the points inside the box from the low to the high corner, both included, one\n"
    "per line (the tree is opened read-only).\n\n"
    "  --low x,y,...   the low corner\n"
    "  --high x,y,...  the high corner\n"
    "  --count         print only the number of values\n"
    "  --points        print each point and its value as a CSV line, as load reads them\n" READ_CACHE_HELP,
    {{"low", 0, true}, {"high", 0, true}, {"count", 0, false}, {"points", 0, false}, CACHE_OPTION},
    RunQuery};

namespace {

// Prints the points of the box as the options ask: their values, their count, or the points themselves.
// A damaged tree's answer is printed as far as it goes, then a warning naming the damage and its status.
int Answer(const cCommand& command, cToolTree& tree, const tPoint& low, const tPoint& high,
           const cArguments& arguments) {
  std::string damage;
  uint64_t found = 0;
  bool answered = true;
  if (arguments.Has("points")) {
    cPointPrinter printer(stdout, tree.GetBits());
    answered = tree.Visit(low, high, cPointPrinter::Print, &printer, found, damage);
  } else if (arguments.Has("count")) {
    answered = tree.Visit(low, high, nullptr, nullptr, found, damage);
    std::printf("%llu\n", static_cast<unsigned long long>(found));
  } else {
    std::vector<int32_t> values;
    answered = tree.Range(low, high, values, damage);
    for (int32_t value : values) std::printf("%d\n", value);
  }
  if (answered) return EXIT_OK;
  std::fflush(stdout);
  return Report(command, "warning: " + damage, tree.GetFailureExit());
}

// --count and --points ask for two answers; empty when the options ask for one.
std::string CheckAnswerOptions(const cArguments& arguments) {
  return arguments.Has("count") && arguments.Has("points") ? "--count or --points, not both" : "";
}

int RunFind(const cArguments& arguments) {
  std::string error;
  if (!CountPositionals(arguments, 2, 2, error) || !(error = CheckAnswerOptions(arguments)).empty()) {
    return Report(FIND_COMMAND, error + " (see 'kelvara find --help')", EXIT_USAGE);
  }
  cToolTree tree;
  const int status = OpenForReading(FIND_COMMAND, arguments, tree);
  if (status != EXIT_OK) return status;
  tPoint point;
  if (!ParsePoint(arguments.GetPositionals()[1], tree.GetBits(), point, error)) {
    return Report(FIND_COMMAND, error, EXIT_BAD_INPUT);
  }
  return Answer(FIND_COMMAND, tree, point, point, arguments);
}

int RunQuery(const cArguments& arguments) {
  std::string error;
  if (!CountPositionals(arguments, 1, 1, error) || !arguments.Has("low") || !arguments.Has("high") ||
      !(error = CheckAnswerOptions(arguments)).empty()) {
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
  return Answer(QUERY_COMMAND, tree, low, high, arguments);
}

}  // namespace
