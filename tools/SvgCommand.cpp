// kelvara svg: a picture of the tree's boxes and points.
#include "Commands.h"
#include "TreePicture.h"

namespace {

int Run(const cArguments& arguments);

}  // namespace

const cCommand SVG_COMMAND = {
    "svg", "draw the tree's boxes and points as an SVG picture",
    "Usage: kelvara svg FILE [-o OUT]\n"
    "Draws the tree of FILE (opened read-only) in its first two dimensions, scaled to the root's box:\n"
    "leaf boxes and the inner boxes of every level in their own colours, up to 20000 points as dots,\n"
    "and a legend with the height, node counts and utilisation.\n\n"
    "  -o, --output OUT   write the picture to OUT (default: standard output)\n" READ_CACHE_HELP,
    {{"output", 'o', true}, CACHE_OPTION},
    Run};

namespace {

int Run(const cArguments& arguments) {
  std::string error;
  cToolTree tree;
  const int status = OpenTheOnlyFile(SVG_COMMAND, arguments, tree);
  if (status != EXIT_OK) return status;
  const int written = WriteTreePicture(tree, arguments.Get("output", "-"), error);
  return written == EXIT_OK ? EXIT_OK : Report(SVG_COMMAND, error, written);
}

}  // namespace
