/*
 * Turns points in byte form into CSV lines, with Print as the callback that gets its printer back
 * from an untyped pointer.
 */
#include "cPointPrinter.h"

#include "cCoordinate.h"

std::string cPointPrinter::Format(const uint8_t* point) const {
  std::string line;
  for (uint32_t width : mBits) {
    if (!line.empty()) line += ',';
    line += cCoordinate::FromBytes(point, width).ToDecimal();
    // Skips the whole bytes that this coordinate fills.
    point += (width + 7) / 8;
  }
  return line;
}

int cPointPrinter::Print(void* printer, const uint8_t* point, int32_t value) {
  const cPointPrinter& self = *static_cast<const cPointPrinter*>(printer);
  std::fprintf(self.mOutput, "%s,%d\n", self.Format(point).c_str(), value);
  return 0;
}
