// The tree check of an index: the tree checker's walk under the index's lock.
#include <string>
#include <vector>

#include "api/cIndex.h"
#include "tree/cTreeChecker.h"

cStatus cIndex::Check() {
  return Serialised("check", [&] {
    const std::vector<std::string> problems = cTreeChecker(*mTree).FindProblems();
    if (problems.empty()) return cStatus();
    std::string listed;
    for (const std::string& problem : problems) listed += (listed.empty() ? "" : "\n") + problem;
    return cStatus(KV_CORRUPTION, listed);
  });
}
