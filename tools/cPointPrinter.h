// Prints points of a tree's space as load reads them: one CSV line each, the coordinates in decimal, then
// the value. It serves as the index's query visitor, so that a query of any size streams to the output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class cPointPrinter {
 public:
  // Lines go to `output`; `bits` holds one width per dimension, as the points' byte form has them.
  cPointPrinter(FILE* output, const std::vector<uint32_t>& bits) : mOutput(output), mBits(bits) {}

  // The coordinates of `point` (the byte form), comma-separated.
  std::string Format(const uint8_t* point) const;
  // A kv_byte_visitor: prints the point and its value; `printer` is the cPointPrinter.
  static int Print(void* printer, const uint8_t* point, int32_t value);

 private:
  FILE* mOutput;
  std::vector<uint32_t> mBits;
};
