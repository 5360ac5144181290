#ifndef TARNWICK_BASE_LEADING_NUMBER_H_
#define TARNWICK_BASE_LEADING_NUMBER_H_

#include <cstdint>
#include <string_view>

namespace tarnwick {

// The one rule by which the door reads a number out of text. Blanks, tabs, LF and CR are
// skipped anywhere inside a decimal number ("1 2" is 12); then an optional sign, digits, an
// optional point and fraction, and an optional exponent introduced by E or D (either case) with
// its own sign. "&H" starts a hexadecimal number, "&O" or "&" and a digit an octal one, with no
// blanks skipped. Reading stops at the first byte that cannot continue the number; text that
// does not begin with a number gives 0.
double LeadingNumber(std::string_view text);
// Whether LeadingNumber finds a number at the start of `text` (a digit, after what the rule
// lets come first), so that a 0 it gives is told from text that holds no number.
bool BeginsWithNumber(std::string_view text);

// Stores a number into an integer field: rounded to the nearest whole number, a half to the
// even neighbour. A value outside the field's range saturates at its limit (NaN gives 0).
int16_t RoundToInt16(double value);
int32_t RoundToInt32(double value);

}  // namespace tarnwick

#endif  // TARNWICK_BASE_LEADING_NUMBER_H_
