#include "base/leading_number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace tarnwick {
namespace {

bool IsSkipped(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Digits after "&H" or "&O" / "&", no blanks skipped. The value follows BASIC's typing of such
// constants, so a sysop's "&HFFFF" means what it meant to BASIC: a value that fits 16 bits is a
// 16-bit two's complement number (&H8000..&HFFFF are -32768..-1), one that fits 32 bits a 32-bit
// one (&HFFFFFFFF is -1). BASIC stopped with an overflow for anything longer; here the plain
// value is given instead (a large positive number, which every integer field saturates).
double RadixNumber(std::string_view digits, int radix, bool& found) {
  uint64_t value = 0;
  double big = 0;  // takes over once the value no longer fits 32 bits
  bool beyond_32_bits = false;
  for (char c : digits) {
    int d = radix == 16 ? HexDigitValue(c) : (c >= '0' && c <= '7' ? c - '0' : -1);
    if (d < 0) break;
    found = true;
    if (beyond_32_bits) {
      big = big * radix + d;  // reaches infinity for absurdly long texts, never UB
      continue;
    }
    value = value * radix + static_cast<uint64_t>(d);
    if (value > 0xFFFFFFFFu) {
      beyond_32_bits = true;
      big = static_cast<double>(value);
    }
  }
  if (beyond_32_bits) return big;
  if (value <= 0xFFFFu) return static_cast<int16_t>(static_cast<uint16_t>(value));
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// Significant digits kept for the conversion. A double is settled by at most 767 significant
// decimal digits; the rest only decide whether the value lies above a halfway point, which one
// nonzero "sticky" digit after the kept ones preserves.
constexpr size_t kKeptDigits = 800;
// A power of ten beyond this gives 0 or infinity whatever the kept digits are; clamping the
// written exponent to it keeps every sum of exponents far inside int64.
constexpr int64_t kExponentLimit = 100000;

double DecimalNumber(std::string_view text, bool& found) {
  size_t i = 0;
  auto skip = [&] {
    while (i < text.size() && IsSkipped(text[i])) ++i;
  };

  skip();
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  // Mantissa as significant digits (leading zeros dropped) and the power of ten that the
  // point's position gives them.
  std::string significant;
  bool sticky = false;  // a nonzero digit was dropped beyond kKeptDigits
  int64_t scale = 0;    // value = 0.significant * 10^(exponent + scale); |scale| <= text size
  bool after_point = false;
  for (;;) {
    skip();
    if (i >= text.size()) break;
    char c = text[i];
    if (IsDigit(c)) {
      found = true;
      if (significant.empty() && c == '0') {
        if (after_point) --scale;  // a zero between the point and the first significant digit
      } else if (significant.size() < kKeptDigits) {
        significant.push_back(c);
        if (!after_point) ++scale;
      } else {
        if (c != '0') sticky = true;
        if (!after_point) ++scale;
      }
      ++i;
    } else if (c == '.' && !after_point) {
      after_point = true;
      ++i;
    } else {
      break;
    }
  }

  int64_t exponent = 0;
  skip();
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    ++i;
    skip();
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      exponent_negative = text[i] == '-';
      ++i;
    }
    for (;;) {
      skip();
      if (i >= text.size() || !IsDigit(text[i])) break;
      if (exponent < kExponentLimit) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (exponent_negative) exponent = -exponent;
  }

  if (significant.empty()) return 0;
  if (sticky) significant.push_back('1');

  int64_t power = exponent + scale;
  if (power > kExponentLimit) power = kExponentLimit;
  if (power < -kExponentLimit) power = -kExponentLimit;

  std::string canonical = "0." + significant + "e" + std::to_string(power);
  double value = 0;
  auto result = std::from_chars(canonical.data(), canonical.data() + canonical.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone when it is out of range: decide it from the exponent.
    value = power > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

// Ties to even, independent of the floating-point environment's rounding mode.
double RoundHalfEven(double value) {
  double floor_value = std::floor(value);
  double fraction = value - floor_value;
  if (fraction > 0.5) return floor_value + 1;
  if (fraction < 0.5) return floor_value;
  return std::fmod(floor_value, 2.0) == 0 ? floor_value : floor_value + 1;
}

template <typename Int>
Int RoundToInt(double value) {
  if (std::isnan(value)) return 0;
  // Values outside the field saturate at its limits rather than wrapping: a drop file or a
  // configuration line with a huge number then gives the largest (or smallest) value the field
  // holds. Anything at or beyond a limit rounds to that limit or past it, so the test is exact.
  constexpr double kMax = std::numeric_limits<Int>::max();
  constexpr double kMin = std::numeric_limits<Int>::min();
  if (value >= kMax) return std::numeric_limits<Int>::max();
  if (value <= kMin) return std::numeric_limits<Int>::min();
  return static_cast<Int>(RoundHalfEven(value));
}

// The number at the start of `text`; `found` becomes true when it holds a digit.
double ReadNumber(std::string_view text, bool& found) {
  size_t i = 0;
  while (i < text.size() && IsSkipped(text[i])) ++i;
  if (i < text.size() && text[i] == '&') {
    std::string_view rest = text.substr(i + 1);
    if (!rest.empty() && (rest[0] == 'H' || rest[0] == 'h')) {
      return RadixNumber(rest.substr(1), 16, found);
    }
    if (!rest.empty() && (rest[0] == 'O' || rest[0] == 'o')) {
      return RadixNumber(rest.substr(1), 8, found);
    }
    if (!rest.empty() && IsDigit(rest[0])) return RadixNumber(rest, 8, found);
    return 0;
  }
  return DecimalNumber(text.substr(i), found);
}

}  // namespace

double LeadingNumber(std::string_view text) {
  bool found = false;
  return ReadNumber(text, found);
}

bool BeginsWithNumber(std::string_view text) {
  bool found = false;
  ReadNumber(text, found);
  return found;
}

int16_t RoundToInt16(double value) { return RoundToInt<int16_t>(value); }
int32_t RoundToInt32(double value) { return RoundToInt<int32_t>(value); }

}  // namespace tarnwick
