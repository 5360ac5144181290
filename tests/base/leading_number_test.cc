#include "base/leading_number.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(LeadingNumber, ReadsTheNumberAtTheStartOfText) {
  struct Case {
    std::string text;
    double want;
  };
  const Case cases[] = {
      {"", 0},
      {"42", 42},
      {"1 2", 12},         // blanks inside a decimal number are skipped
      {"\t1\n2\r3", 123},  // so are tabs, LF and CR
      {" +7x", 7},
      {"x7", 0},
      {"-2.5", -2.5},
      {"- 2 . 5", -2.5},
      {".5", 0.5},
      {"-.25", -0.25},
      {"007", 7},
      {"0.005", 0.005},
      {"1.2.3", 1.2},
      {"1e", 1},  // an exponent without digits counts as 0
      {"1e+", 1},
      {"1.5D2", 150},
      {"1.5d2", 150},
      {"25E-1", 2.5},
      {"1 E 2", 100},
      {"1e2e3", 100},
      {"-", 0},
      {"+", 0},
      {".", 0},
      {"E5", 0},
      {"--5", 0},
      {"12abc", 12},
      {"3,5", 3},
      {std::string("7\0"
                   "8",
                   3),
       7},  // a NUL stops the number
      {"&H1F", 31},
      {"&h1f", 31},
      {"  &H1F", 31},  // blanks before the number are still skipped
      {"&H 1F", 0},    // but none inside a hex or octal one
      {"&H1 F", 1},
      {"&o17", 15},
      {"&O17", 15},
      {"&17", 15},
      {"&18", 1},
      {"&8", 0},
      {"&H", 0},
      {"&", 0},
      {"&X1", 0},
      {"&HG", 0},
      {"&H7FFF", 32767},
      // Hex and octal are typed as BASIC typed them: 16-bit, then 32-bit two's complement.
      {"&H8000", -32768},
      {"&HFFFF", -1},
      {"&O177777", -1},
      {"&H10000", 65536},
      {"&H7FFFFFFF", 2147483647},
      {"&HFFFFFFFF", -1},
      {"&H100000000", 4294967296.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_DOUBLE_EQ(LeadingNumber(c.text), c.want);
  }
}

TEST(LeadingNumber, ConvertsDecimalTextExactly) {
  // The conversion is correctly rounded, also for digits far beyond a double's precision.
  EXPECT_EQ(LeadingNumber("0.1"), 0.1);
  EXPECT_EQ(LeadingNumber("123456789012345678"), 123456789012345678.0);
  EXPECT_EQ(LeadingNumber("1.7976931348623157e308"), std::numeric_limits<double>::max());
  std::string long_one = "1." + std::string(5000, '0') + "1";
  EXPECT_EQ(LeadingNumber(long_one), 1.0);
  std::string many_zeros = "0." + std::string(5000, '0') + "5e5003";
  EXPECT_DOUBLE_EQ(LeadingNumber(many_zeros), 500.0);
}

TEST(LeadingNumber, HugeDigitStringsAndExponentsStayDefined) {
  EXPECT_EQ(LeadingNumber("9E9999999999999999999999"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(LeadingNumber("-9E9999999999999999999999"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(LeadingNumber("9E-9999999999999999999999"), 0.0);
  EXPECT_EQ(LeadingNumber(std::string(100000, '9')), std::numeric_limits<double>::infinity());
  EXPECT_EQ(LeadingNumber(std::string(100000, '9') + "e-99990"), 1e10);
  EXPECT_EQ(LeadingNumber("0." + std::string(100000, '0') + "1"), 0.0);
  EXPECT_EQ(LeadingNumber("&H" + std::string(100000, 'F')),
            std::numeric_limits<double>::infinity());
  EXPECT_EQ(LeadingNumber("&" + std::string(100000, '7')), std::numeric_limits<double>::infinity());
}

TEST(LeadingNumber, TellsAZeroReadFromANumberFromTextThatHoldsNone) {
  const struct {
    const char* text;
    bool number;
  } cases[] = {
      {"0", true},      {" 0", true},    {"-0", true},  {"- 0", true},  {".0", true},
      {"-.5", true},    {"1 2", true},   {"&H0", true}, {"&O7", true},  {"&0", true},
      {"", false},      {"  ", false},   {"sixty", false}, {"-", false}, {".", false},
      {"+.", false},    {"&", false},    {"&H", false}, {"&HZ", false}, {"E5", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BeginsWithNumber(c.text), c.number) << '"' << c.text << '"';
    // Text that holds no number is exactly what LeadingNumber reads as 0 without one.
    if (!c.number) {
      EXPECT_EQ(LeadingNumber(c.text), 0) << '"' << c.text << '"';
    }
  }
}

TEST(LeadingNumber, StoredIntoAFieldRoundsHalfToEvenAndSaturates) {
  struct Case {
    std::string text;
    int16_t want16;
    int32_t want32;
  };
  const Case cases[] = {
      {"-2.5", -2, -2},
      {"2.5", 2, 2},
      {"3.5", 4, 4},
      {"-3.5", -4, -4},
      {"2.4999", 2, 2},
      {"2.5001", 3, 3},
      {".5", 0, 0},
      {"1.5", 2, 2},
      {"-0.5", 0, 0},
      {"32767.4", 32767, 32767},
      {"32767.5", 32767, 32768},
      {"-32768.5", -32768, -32768},
      {"-32769", -32768, -32769},
      {"9E9", 32767, 2147483647},
      {"-9E9", -32768, -2147483647 - 1},
      {"2147483646.5", 32767, 2147483646},
      {"2147483647.5", 32767, 2147483647},
      {"1965406", 32767, 1965406},
      {"&HFFFF", -1, -1},
      {"9E999999", 32767, 2147483647},  // infinity
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    double value = LeadingNumber(c.text);
    EXPECT_EQ(RoundToInt16(value), c.want16);
    EXPECT_EQ(RoundToInt32(value), c.want32);
  }
  EXPECT_EQ(RoundToInt16(std::nan("")), 0);
  EXPECT_EQ(RoundToInt32(std::nan("")), 0);
}

TEST(LeadingNumber, RandomTextNeverFails) {
  // Bytes drawn mostly from the characters a number is made of, so that long and odd numbers
  // come up often; whatever the text, the result is a number or an infinity and never NaN.
  const std::string alphabet = "0123456789+-.eEdD&HhOo \t\r\nFfx\x1a";
  std::mt19937 random(20240611);
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 64, '\0');
    for (char& c : text) {
      c = random() % 8 == 0 ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
    }
    double value = LeadingNumber(text);
    ASSERT_FALSE(std::isnan(value)) << text;
    RoundToInt16(value);
    RoundToInt32(value);
  }
}

}  // namespace
}  // namespace tarnwick
