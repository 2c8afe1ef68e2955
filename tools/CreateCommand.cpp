// kelvara create: a new, empty tree file for a space given by its bit widths.
#include <cstdio>
#include <filesystem>

#include "Commands.h"
#include "kelvara.h"

namespace {

int Run(const cArguments& arguments);

}  // namespace

const cCommand CREATE_COMMAND = {
    "create", "create an empty tree file for a space of given bit widths",
    "Usage: kelvara create FILE --bits B1,B2,... [--node-size BYTES | --inner-capacity N] [--force]\n"
    "Creates FILE with an empty tree. The space has one dimension per bit width given (1 to 1024 bits each).\n\n"
    "  --bits B1,B2,...     bit width of every dimension, e.g. 32,32 for a plane of 32-bit coordinates\n"
    "  --node-size BYTES    bytes of one node; the capacities follow from it\n"
    "  --inner-capacity N   entries of an inner node; the node size follows from it\n"
    "                       (default: inner capacity 30)\n"
    "  --force              overwrite an existing FILE\n" CACHE_HELP,
    {{"bits", 0, true}, {"node-size", 0, true}, {"inner-capacity", 0, true}, {"force", 0, false}, CACHE_OPTION},
    Run};

namespace {

// A positive count option; 0 when absent.
bool ParseSize(const cArguments& arguments, const char* name, uint32_t& size, std::string& error) {
  size = 0;
  if (!arguments.Has(name)) return true;
  int32_t value = 0;
  if (!ParseValue(arguments.Get(name), value, error) || value < 1) {
    error = std::string("--") + name + " wants a positive number, not '" + arguments.Get(name) + "'";
    return false;
  }
  size = static_cast<uint32_t>(value);
  return true;
}

bool ParseBits(const cArguments& arguments, std::vector<uint32_t>& bits, std::string& error) {
  if (!arguments.Has("bits")) {
    error = "--bits is required";
    return false;
  }
  for (const std::string& field : SplitFields(arguments.Get("bits"))) {
    int32_t value = 0;
    if (!ParseValue(field, value, error) || value < KELVARA_MIN_BIT_SIZE || value > KELVARA_MAX_BIT_SIZE) {
      error = "--bits wants widths from 1 to 1024 separated by commas, not '" + arguments.Get("bits") + "'";
      return false;
    }
    bits.push_back(static_cast<uint32_t>(value));
  }
  if (bits.size() > KELVARA_MAX_DIMENSION(2048)) {
    error = "at most " + std::to_string(KELVARA_MAX_DIMENSION(2048)) + " dimensions";
    return false;
  }
  return true;
}

int Run(const cArguments& arguments) {
  std::string error;
  std::vector<uint32_t> bits;
  cNodeSizing sizing;
  cCacheGeometry cache;
  if (!CountPositionals(arguments, 1, 1, error) || !ParseBits(arguments, bits, error) ||
      !ParseSize(arguments, "node-size", sizing.mNodeSize, error) ||
      !ParseSize(arguments, "inner-capacity", sizing.mInnerCapacity, error) || !ParseCache(arguments, cache, error)) {
    return Report(CREATE_COMMAND, error + " (see 'kelvara create --help')", EXIT_USAGE);
  }
  if (sizing.mNodeSize != 0 && sizing.mInnerCapacity != 0) {
    return Report(CREATE_COMMAND, "give --node-size or --inner-capacity, not both", EXIT_USAGE);
  }
  const std::string& path = arguments.GetPositionals()[0];
  const bool force = arguments.Has("force");
  std::error_code unknown;  // a path that cannot be looked at is for the create to refuse, with its reason
  const bool existed = std::filesystem::exists(path, unknown);
  cToolTree tree;
  // Without --force the library makes the file only where none exists, in one step: a file that appears
  // meanwhile is another's, to be left alone.
  if (!tree.Create(path, bits, sizing, cache, force, error)) {
    if (tree.FailedOnExistingFile()) {
      return Report(CREATE_COMMAND, path + " exists; use --force to overwrite it", EXIT_BAD_INPUT);
    }
    // A create that failed on a full disk leaves an empty file, which is no tree.
    if (!existed) std::remove(path.c_str());
    return Report(CREATE_COMMAND, error, tree.GetFailureExit());
  }
  const kv_index* index = tree.GetIndex();
  std::printf("created %s: %u dimensions, node size %u B, inner capacity %u, leaf capacity %u\n", path.c_str(),
              static_cast<unsigned>(bits.size()), kv_node_size(index), kv_inner_capacity(index),
              kv_leaf_capacity(index));
  if (!tree.Close(error)) return Report(CREATE_COMMAND, error, tree.GetFailureExit());
  return EXIT_OK;
}

}  // namespace
