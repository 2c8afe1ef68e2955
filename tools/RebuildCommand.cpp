// kelvara rebuild: repacks a tree file from its own points through kv_rebuild, which replaces it only once
// the new one is complete.
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "Commands.h"
#include "cProgressBar.h"
#include "cToolBuild.h"
#include "cToolTree.h"
#include "kelvara_index.h"

namespace {

// Declared ahead for the table below, which stores its address.
int Run(const cArguments& arguments);

}  // namespace

const cCommand REBUILD_COMMAND = {
    "rebuild", "repack a tree file into full nodes from its own points",
    "Usage: kelvara rebuild FILE\n"
    "Reads every point of the tree FILE and builds a packed tree of them, which replaces FILE once it is\n"
    "complete and durable: the remedy for half-full nodes after many one-by-one inserts. Until then, and\n"
    "after any failure, FILE stays as it was, and no other program may change it. On a terminal, standard\n"
    "error shows the progress.\n\n" BUILD_HELP,
    {FILL_OPTION, MEMORY_OPTION},
    Run};

namespace {

int Run(const cArguments& arguments) {
  std::string error;
  // A plain pointer, freed by hand on two paths: after a usage error, and once kv_rebuild has
  // returned.
  kv_options* options = kv_options_new();
  if (options == nullptr) return Report(REBUILD_COMMAND, "out of memory", EXIT_IO);
  if (!CountPositionals(arguments, 1, 1, error) || !cToolBuild::ParseOptions(arguments, options, error)) {
    kv_options_free(options);
    return Report(REBUILD_COMMAND, error + " (see 'kelvara rebuild --help')", EXIT_USAGE);
  }
  const std::string& path = arguments.GetPositionals()[0];
  // The total is not known before the points are read; the bar shows the count and the rate.
  cProgressBar progress(stderr, isatty(fileno(stderr)) != 0, 0, "points written");
  // The options keep the address of `progress`, so the bar must outlive the rebuild that calls
  // ShowBuildProgress with it.
  kv_options_set_build_progress(options, ShowBuildProgress, &progress);
  const auto start = std::chrono::steady_clock::now();
  uint64_t points = 0;
  // A null status means success; `points` then holds the number for the final message.
  kv_status* status = kv_rebuild(path.c_str(), options, &points);
  progress.Finish();
  // Freed before the outcome is examined, so success and failure share this one call.
  kv_options_free(options);
  if (status != nullptr) {
    // The code and the text are copied out first, because freeing the status ends the life of its
    // message.
    const kv_code code = kv_status_code(status);
    error = std::string(kv_status_message(status)) + "; " + path + " is unchanged";
    kv_status_free(status);
    return Report(REBUILD_COMMAND, error, cToolTree::ExitCodeOf(code));
  }
  // Covers the whole call, from reading the old tree to replacing it.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("rebuilt %s: %llu points in %.1f s\n", path.c_str(), static_cast<unsigned long long>(points), seconds);
  return EXIT_OK;
}

}  // namespace
