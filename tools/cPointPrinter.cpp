#include "cPointPrinter.h"

#include "common/cWideUnsigned.h"

namespace {

// The `length` bytes at `bytes`, least significant first, in decimal.
std::string Decimal(const uint8_t* bytes, uint32_t length) {
  std::vector<uint32_t> words(cWideUnsigned::WordsFor(8 * length) + 1);
  cWideUnsigned::FromBytes(bytes, length, words.data(), static_cast<uint32_t>(words.size()));
  return cWideUnsigned::ToDecimal(words.data(), static_cast<uint32_t>(words.size()));
}

}  // namespace

std::string cPointPrinter::Format(const uint8_t* point) const {
  std::string line;
  for (uint32_t width : mBits) {
    if (!line.empty()) line += ',';
    line += Decimal(point, (width + 7) / 8);
    point += (width + 7) / 8;
  }
  return line;
}

int cPointPrinter::Print(void* printer, const uint8_t* point, int32_t value) {
  const cPointPrinter& self = *static_cast<const cPointPrinter*>(printer);
  std::fprintf(self.mOutput, "%s,%d\n", self.Format(point).c_str(), value);
  return 0;
}
