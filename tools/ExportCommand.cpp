// kelvara export: every point of a tree file as a CSV line in load's format, so that export | load copies it.
#include <cstdio>

#include "Commands.h"
#include "cPointPrinter.h"

namespace {

// Declared ahead for the table, which the body in turn uses for its reports.
int Run(const cArguments& arguments);

}  // namespace

const cCommand EXPORT_COMMAND = {
    "export", "print every point of a tree file as CSV, as load reads it",
    "Usage: kelvara export FILE\n"
    "Prints every point stored in FILE (opened read-only) with its value, one CSV line each: the\n"
    "coordinates in decimal, then the value, in the tree's order. 'kelvara export A | kelvara load B'\n"
    "stores the same points in B, a tree of the same space. A damaged tree's points are printed as far\n"
    "as they can be read, then a warning names the damage.\n\n" READ_CACHE_HELP BUSY_HELP,
    {CACHE_OPTION, BUSY_OPTION},
    Run};

namespace {

int Run(const cArguments& arguments) {
  std::string error;
  cToolTree tree;
  const int status = OpenTheOnlyFile(EXPORT_COMMAND, arguments, tree);
  if (status != EXIT_OK) return status;
  tPoint low, high;
  // Builds the box that spans the whole space, so that one visit reaches every point; widths 8,32
  // give the high corner 255,4294967295.
  for (uint32_t width : tree.GetBits()) {
    low.emplace_back(width);
    high.push_back(cCoordinate::Largest(width));
  }
  cPointPrinter printer(stdout, tree.GetBits());
  uint64_t found = 0;
  // The printer travels as the callback's context pointer, so it has to live until Visit returns.
  const bool exported = tree.Visit(low, high, cPointPrinter::Print, &printer, found, error);
  // Flushing here brings out write errors still hidden in the buffer, such as a full disk. They
  // take precedence over a damaged tree, whose warning comes after the points already printed.
  if (std::fflush(stdout) != 0) return Report(EXPORT_COMMAND, "standard output: cannot write", EXIT_IO);
  return exported ? EXIT_OK : Report(EXPORT_COMMAND, "warning: " + error, tree.GetFailureExit());
}

}  // namespace
