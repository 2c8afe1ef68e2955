// kelvara: the command-line tool over the library. Dispatches to one subcommand per verb.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"
#include "cArguments.h"

namespace {

// Turns the command line into one call: the first word is matched against this table, the words
// after it are parsed with the matching command's own options, and that command's run function
// supplies the exit status. The usage text is printed from the same table, in its order, so an
// entry added here becomes both listed and reachable. Requests for help or the version are
// answered before any command runs.
const cCommand* const COMMANDS[] = {&DEMO_COMMAND,    &CREATE_COMMAND, &LOAD_COMMAND,  &REBUILD_COMMAND,
                                    &FIND_COMMAND,    &QUERY_COMMAND,  &EXPORT_COMMAND,  &NEAREST_COMMAND, &DELETE_COMMAND,
                                    &INFO_COMMAND,    &STATS_COMMAND,  &CHECK_COMMAND,  &SVG_COMMAND};

void PrintUsage(FILE* output) {
  std::fprintf(output,
               "Usage: kelvara COMMAND [ARGUMENTS]\n"
               "A disk-resident R-tree of points with 32-bit values, from the command line.\n\n"
               "Commands:\n");
  for (const cCommand* command : COMMANDS) std::fprintf(output, "  %-8s %s\n", command->mName, command->mSummary);
  // The statuses fill the %d places by position, so the constants must stay in the order of the
  // text lines.
  std::fprintf(output,
               "\nRun 'kelvara COMMAND --help' for the arguments of one command.\n\n"
               "Exit statuses:\n"
               "  %d  success\n"
               "  %d  bad input: a malformed CSV line or point, a file that is not to be replaced\n"
               "  %d  the system refused: a file missing, unreadable, read-only, full or in use; no memory\n"
               "  %d  the tree file is damaged (an answer printed before the warning may be incomplete)\n"
               "  %d  the command line is wrong\n",
               EXIT_OK, EXIT_BAD_INPUT, EXIT_IO, EXIT_DAMAGED, EXIT_USAGE);
}

bool IsHelp(const std::string& word) { return word == "--help" || word == "-h"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return EXIT_USAGE;
  }
  const std::string verb = argv[1];
  if (IsHelp(verb)) {
    PrintUsage(stdout);
    return EXIT_OK;
  }
  if (verb == "--version") {
    std::printf("kelvara %s\n", KELVARA_VERSION);
    return EXIT_OK;
  }
  for (const cCommand* command : COMMANDS) {
    if (verb != command->mName) continue;
    // With a verb alone argc is 2, both pointers are equal and the list is empty.
    const std::vector<std::string> words(argv + 2, argv + argc);
    // Looks for help before parsing, so it is shown even when the other words would be rejected. A
    // "--" ends the search: in "-- -h" the "-h" goes on to the parser.
    for (const std::string& word : words) {
      if (word == "--") break;
      if (IsHelp(word)) {
        std::fputs(command->mHelp, stdout);
        return EXIT_OK;
      }
    }
    cArguments arguments;
    std::string error;
    if (!arguments.Parse(words, command->mOptions, error)) {
      std::fprintf(stderr, "kelvara %s: %s (see 'kelvara %s --help')\n", command->mName, error.c_str(), command->mName);
      return EXIT_USAGE;
    }
    return command->mRun(arguments);
  }
  std::fprintf(stderr, "kelvara: unknown command '%s' (see 'kelvara --help')\n", verb.c_str());
  return EXIT_USAGE;
}
