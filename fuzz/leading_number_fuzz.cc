// Reads a number out of arbitrary text and stores it into both field widths.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/leading_number.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  double value = tarnwick::LeadingNumber(text);
  if (std::isnan(value)) std::abort();  // no text reads as NaN
  tarnwick::RoundToInt16(value);
  tarnwick::RoundToInt32(value);
  return 0;
}
