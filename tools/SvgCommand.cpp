// kelvara svg: a picture of the tree's boxes and points.
#include "Commands.h"
#include "TreePicture.h"

namespace {

// Declared ahead because SVG_COMMAND stores its address and the body of Run reports its failures
// through SVG_COMMAND.
int Run(const cArguments& arguments);

}  // namespace

// The limits quoted in this help text repeat the constants of TreePicture.h and the cell count and
// shading threshold of TreePicture.cpp; a change there has to be copied here.
const cCommand SVG_COMMAND = {
    "svg", "draw the tree's boxes and points as an SVG picture",
    "Usage: kelvara svg FILE [-o OUT] [--dims I,J] [--levels LIST]\n"
    "Draws the tree of FILE (opened read-only) in two of its dimensions, scaled to the root's box, with\n"
    "coordinate ticks on both axes: leaf boxes and the inner boxes of every level in their own colours, up\n"
    "to 20000 points as dots and, from 5000 points on, a shading of how many points lie in each of 160 x 160\n"
    "cells under a sample of 5000 dots, and a legend with the height, node counts and utilisation. At most\n"
    "50000 boxes are drawn: beyond them the deepest levels are left out, as the legend says, so that the\n"
    "picture of any tree opens quickly. A walk that met damage still draws what it reached, marks the\n"
    "picture incomplete and exits with status 3.\n\n"
    "  -o, --output OUT   write the picture to OUT (default: standard output)\n"
    "  --dims I,J         the dimensions drawn along the bottom and up the side (default 0,1)\n"
    "  --levels LIST      the box levels drawn, as 1,3 or 2-4: 1 holds the root's entries, the tree's\n"
    "                     height the leaves (default: every level)\n" READ_CACHE_HELP BUSY_HELP,
    {{"output", 'o', true}, {"dims", 0, true}, {"levels", 0, true}, CACHE_OPTION, BUSY_OPTION},
    Run};

namespace {

// A whole number from 0 to 1023, as dimensions and levels are.
bool ParseSmall(const std::string& text, uint32_t& number) {
  // The value is parsed as signed so that a negative number is refused before the cast could turn
  // it into a huge one. The parser's own reason is dropped because the callers word a message
  // about the whole option, and number stays untouched on failure.
  int32_t value = 0;
  std::string ignored;
  if (!ParseValue(text, value, ignored) || value < 0 || value > 1023) return false;
  number = static_cast<uint32_t>(value);
  return true;
}

// Without the option the defaults in the choice stand. Whether the numbers exist in the tree can't
// be told yet, since no file is open; WriteTreePicture checks that later.
bool ParseDims(const cArguments& arguments, cPictureChoice& choice, std::string& error) {
  if (!arguments.Has("dims")) return true;
  const std::vector<std::string> fields = SplitFields(arguments.Get("dims"));
  if (fields.size() != 2 || !ParseSmall(fields[0], choice.mDimensions[0]) ||
      !ParseSmall(fields[1], choice.mDimensions[1])) {
    error = "--dims wants two dimension numbers I,J, not '" + Shortened(arguments.Get("dims")) + "'";
    return false;
  }
  return true;
}

bool ParseLevels(const cArguments& arguments, cPictureChoice& choice, std::string& error) {
  if (!arguments.Has("levels")) return true;
  for (const std::string& field : SplitFields(arguments.Get("levels"))) {
    const size_t dash = field.find('-');
    uint32_t first = 0, last = 0;
    // A field without a dash is read into both ends, so "3" becomes the range 3 to 3, while "2-4"
    // is cut at its first dash into 2 and 4.
    const bool parsed = dash == std::string::npos
                            ? ParseSmall(field, first) && ParseSmall(field, last)
                            : ParseSmall(field.substr(0, dash), first) && ParseSmall(field.substr(dash + 1), last);
    if (!parsed || first > last) {
      error = "--levels wants levels such as 1,3 or 2-4, not '" + Shortened(arguments.Get("levels")) + "'";
      return false;
    }
    // "1,3" gives levels 1 and 3, and "2-4" gives 2, 3 and 4. Overlapping fields store a level
    // twice, which changes nothing because the list is only searched for membership and checked
    // for range. ParseSmall's bound of 1023 keeps the counter far from wrapping.
    for (uint32_t level = first; level <= last; level++) choice.mLevels.push_back(level);
  }
  return true;
}

int Run(const cArguments& arguments) {
  std::string error;
  cPictureChoice choice;
  // The options are checked before the tree is opened, so a malformed one is reported without
  // touching the file.
  if (!ParseDims(arguments, choice, error) || !ParseLevels(arguments, choice, error)) {
    return Report(SVG_COMMAND, error + " (see 'kelvara svg --help')", EXIT_USAGE);
  }
  cToolTree tree;
  const int status = OpenTheOnlyFile(SVG_COMMAND, arguments, tree);
  if (status != EXIT_OK) return status;
  const int written = WriteTreePicture(tree, choice, arguments.Get("output", "-"), error);
  // A choice that doesn't fit the tree gets the same pointer to the help as a malformed option.
  // Other failures keep their own status; with EXIT_DAMAGED the picture has already been written
  // by then.
  if (written == EXIT_USAGE) return Report(SVG_COMMAND, error + " (see 'kelvara svg --help')", EXIT_USAGE);
  return written == EXIT_OK ? EXIT_OK : Report(SVG_COMMAND, error, written);
}

}  // namespace
