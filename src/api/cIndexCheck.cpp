// The tree check of an index: the tree checker's walk, run as a query is.
#include <string>
#include <vector>

#include "api/cIndex.h"
#include "tree/cTreeChecker.h"

cStatus cIndex::Check() {
  return Shared("check", [&](cRTree& tree) {
    const std::vector<std::string> problems = cTreeChecker(tree).FindProblems();
    if (problems.empty()) return cStatus();
    std::string listed;
    for (const std::string& problem : problems) listed += (listed.empty() ? "" : "\n") + problem;
    return cStatus(KV_CORRUPTION, listed);
  });
}
