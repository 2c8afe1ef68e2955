// The tool's subcommands, one file each, and what they share: error reports and the common options.
#pragma once

#include <string>

#include "cArguments.h"
#include "cCommand.h"
#include "cToolTree.h"

extern const cCommand DEMO_COMMAND;
extern const cCommand CREATE_COMMAND;
extern const cCommand LOAD_COMMAND;
extern const cCommand REBUILD_COMMAND;
extern const cCommand FIND_COMMAND;
extern const cCommand EXPORT_COMMAND;
extern const cCommand QUERY_COMMAND;
extern const cCommand NEAREST_COMMAND;
extern const cCommand DELETE_COMMAND;
extern const cCommand INFO_COMMAND;
extern const cCommand STATS_COMMAND;
extern const cCommand CHECK_COMMAND;
extern const cCommand SVG_COMMAND;

// --cache H,N: the node cache of every command that opens a tree. Commands that build a tree default to
// a large cache; those that read one ask few queries, and a small cache opens faster.
inline constexpr cOption CACHE_OPTION = {"cache", 0, true};
inline constexpr cCacheGeometry READ_CACHE = {64, 4};
#define CACHE_HELP "  --cache H,N     node cache of H rows of N nodes (default 1024,4)\n"
#define READ_CACHE_HELP "  --cache H,N     node cache of H rows of N nodes (default 64,4)\n"
// --busy-timeout MS: how long a reader waits for a writer's commit to end, and a writer's commit for the
// queries of readers under way, before the command fails as busy.
inline constexpr cOption BUSY_OPTION = {"busy-timeout", 0, true};
#define BUSY_HELP "  --busy-timeout MS  wait so long for a writer's commit (or readers' queries) to end (default 5000)\n"
// --map-bytes N: the queries' cache misses copy from a view of the file's first N bytes mapped into memory
// instead of read calls (kv_options_set_map_bytes).
inline constexpr cOption MAP_OPTION = {"map-bytes", 0, true};
#define MAP_HELP "  --map-bytes N   read the nodes the cache misses from a view of the file's first N bytes (default 0: none)\n"

// Prints "kelvara COMMAND: MESSAGE" on standard error and returns `status`.
int Report(const cCommand& command, const std::string& message, int status);
// The --cache option's geometry, when given; false with `error` set when it is malformed.
bool ParseCache(const cArguments& arguments, cCacheGeometry& cache, std::string& error);
// The option `name`, when given, as a count of `what` of at least `least`; false with `error` set when
// it is malformed.
bool ParseCountOption(const cArguments& arguments, const char* name, const char* what, int32_t least,
                      uint32_t& count, std::string& error);
// The --busy-timeout option into `tree`, when given; false with `error` set when it is malformed.
bool ParseBusyTimeout(const cArguments& arguments, cToolTree& tree, std::string& error);
// The --map-bytes option into `tree`, when given; false with `error` set when it is malformed.
bool ParseMapBytes(const cArguments& arguments, cToolTree& tree, std::string& error);
// True when the command got from `least` to `most` positional arguments; else `error` says what is wrong.
bool CountPositionals(const cArguments& arguments, size_t least, size_t most, std::string& error);
// Opens the tree named by the first positional read-only with the --cache geometry (and --busy-timeout and
// --map-bytes where the command has them): the common start of
// the commands that only read. Reports failures itself.
int OpenForReading(const cCommand& command, const cArguments& arguments, cToolTree& tree);
// OpenForReading for the commands whose one positional argument is the tree file; a usage error otherwise.
int OpenTheOnlyFile(const cCommand& command, const cArguments& arguments, cToolTree& tree);
