// kelvara check: verifies the structure of a tree file through the index API's tree check.
#include <cstdio>

#include "Commands.h"

namespace {

// Declared ahead because the command table below stores its address, while the body needs the
// table for its reports.
int Run(const cArguments& arguments);

}  // namespace

const cCommand CHECK_COMMAND = {
    "check", "verify the structure of a tree file",
    "Usage: kelvara check FILE\n"
    "Reads FILE read-only and verifies its header and every node: boxes hold what lies below them, links\n"
    "lead to nodes of the right kind and level, no node is reached twice, nodes stay within capacity and\n"
    "the header's counts match the nodes. Prints what it found; every problem goes to standard error and\n"
    "makes the exit status 3.\n\n" READ_CACHE_HELP BUSY_HELP,
    {CACHE_OPTION, BUSY_OPTION},
    Run};

namespace {

int Run(const cArguments& arguments) {
  cToolTree tree;
  const int status = OpenTheOnlyFile(CHECK_COMMAND, arguments, tree);
  if (status != EXIT_OK) return status;
  const kv_index* index = tree.GetIndex();
  std::printf("%s: height %u, %llu points, nodes: %llu inner + %llu leaf\n", tree.GetPath().c_str(),
              kv_height(index), static_cast<unsigned long long>(kv_count(index)),
              static_cast<unsigned long long>(kv_inner_node_count(index)),
              static_cast<unsigned long long>(kv_leaf_node_count(index)));
  std::string error;
  std::vector<std::string> problems;
  // A false result with an empty list means the check itself could not be carried out, so `error`
  // is the only explanation. With problems listed, the result is ignored and the list is reported
  // below.
  if (!tree.Check(problems, error) && problems.empty()) return Report(CHECK_COMMAND, error, tree.GetFailureExit());
  // Report's return value is dropped here so that the loop reaches every problem; the status is
  // returned once, after the total. Problems go to standard error, the total to standard output.
  for (const std::string& problem : problems) Report(CHECK_COMMAND, tree.GetPath() + ": " + problem, EXIT_DAMAGED);
  if (!problems.empty()) {
    std::printf("%zu problems found\n", problems.size());
    return EXIT_DAMAGED;
  }
  std::printf("no problems found\n");
  return EXIT_OK;
}

}  // namespace
