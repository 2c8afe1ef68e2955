// kelvara rebuild: repacks a tree file from its own points, replacing it only once the new one is complete.
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "Commands.h"
#include "cToolBuild.h"
#include "cTreeWalker.h"

namespace {

int Run(const cArguments& arguments);

}  // namespace

const cCommand REBUILD_COMMAND = {
    "rebuild", "repack a tree file into full nodes from its own points",
    "Usage: kelvara rebuild FILE\n"
    "Reads every point of the tree FILE and builds a packed tree of them, which replaces FILE once it is\n"
    "complete and durable: the remedy for half-full nodes after many one-by-one inserts. Until then, and\n"
    "after any failure, FILE stays as it was. On a terminal, standard error shows the progress.\n\n" BUILD_HELP,
    {FILL_OPTION, MEMORY_OPTION},
    Run};

namespace {

// Hands every point of the walk to the build, until one is refused.
class cRebuildVisitor : public cTreeWalker::cVisitor {
 public:
  explicit cRebuildVisitor(cToolBuild& build) : mBuild(build) {}
  void VisitBox(uint32_t, const cTuple&, const cTuple&) override {}
  void VisitPoint(const cTuple& tuple, int32_t value) override {
    if (!mError.empty()) return;
    mPoint.clear();
    for (uint32_t d = 0; d < tuple.GetDimension(); d++) mPoint.push_back(ToCoordinate(tuple.GetValue(d)));
    mBuild.Add(mPoint, value, mError);
  }
  const std::string& GetError() const { return mError; }

 private:
  cToolBuild& mBuild;
  tPoint mPoint;
  std::string mError;
};

int Run(const cArguments& arguments) {
  std::string error;
  cBulkOptions options;
  if (!CountPositionals(arguments, 1, 1, error) || !cToolBuild::ParseOptions(arguments, options, error)) {
    return Report(REBUILD_COMMAND, error + " (see 'kelvara rebuild --help')", EXIT_USAGE);
  }
  const std::string& path = arguments.GetPositionals()[0];
  // Opening the tree rolls an interrupted write back first, so that the walk reads the committed tree.
  cToolTree tree;
  if (!tree.Open(path, true, READ_CACHE, error)) return Report(REBUILD_COMMAND, error, tree.GetFailureExit());
  const cRTreeHeader header(tree.GetHeader());
  tree.Close();
  const auto start = std::chrono::steady_clock::now();
  cToolBuild build;
  if (!build.Open(path, header, options, error)) return Report(REBUILD_COMMAND, error, EXIT_IO);
  cRebuildVisitor visitor(build);
  if (!cTreeWalker::Walk(path, header, UINT32_MAX, visitor, error) || !visitor.GetError().empty()) {
    build.Abort();
    const std::string reason = visitor.GetError().empty() ? error : path + ": " + visitor.GetError();
    return Report(REBUILD_COMMAND, reason + "; " + path + " is unchanged",
                  visitor.GetError().empty() ? EXIT_DAMAGED : EXIT_IO);
  }
  const uint64_t points = build.GetPointCount();
  if (!build.Finish(isatty(fileno(stderr)) != 0, error)) {
    return Report(REBUILD_COMMAND, error + "; " + path + " is unchanged", EXIT_IO);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("rebuilt %s: %llu points in %.1f s\n", path.c_str(), static_cast<unsigned long long>(points), seconds);
  return EXIT_OK;
}

}  // namespace
