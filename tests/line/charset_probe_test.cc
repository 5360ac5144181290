/*
 * Feeds a CharsetProbe the caller's bytes in pieces and checks what it concludes from a cursor
 * report. Feed appends whatever is not part of the first report to a string the test owns, so keys
 * typed meanwhile survive in order. An unfinished sequence is held back until later bytes settle
 * it or Release gives it up.
 */
#include "line/charset_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

TEST(CharsetProbeTest, TheReportDecidesAndOtherBytesGoOn) {
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    bool answered;
    CallerCharset verdict;
    std::string other;
  };
  // In these cases column 2 or 3 means kUtf8 and column 4 means kCp437; the row does not matter.
  const Case cases[] = {
      {"moved one column", {"\x1b[5;2R"}, true, CallerCharset::kUtf8, ""},
      {"moved two: a wide glyph", {"\x1b[5;3R"}, true, CallerCharset::kUtf8, ""},
      {"moved three", {"\x1b[1;4R"}, true, CallerCharset::kCp437, ""},
      {"split, with keys around",
       {"a\x1b", "[12", ";", "2R", "b"},
       true,
       CallerCharset::kUtf8,
       "ab"},
      {"an arrow key first", {"\x1b[A\x1b[3;2R"}, true, CallerCharset::kUtf8, "\x1b[A"},
      {"a second report is a key",
       {"\x1b[3;4R\x1b[3;2R"},
       true,
       CallerCharset::kCp437,
       "\x1b[3;2R"},
      {"no report", {"x"}, false, CallerCharset::kCp437, "x"},
      {"not a report", {"\x1b[;2R\x1b[2R"}, false, CallerCharset::kCp437, "\x1b[;2R\x1b[2R"},
      {"ESC ESC", {"\x1b\x1b[9;2R"}, true, CallerCharset::kUtf8, "\x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CharsetProbe probe;
    std::string other;
    for (const std::string& read : c.reads) probe.Feed(read, other);
    EXPECT_EQ(probe.Answered(), c.answered);
    EXPECT_EQ(probe.Verdict(), c.verdict);
    EXPECT_EQ(other, c.other);
  }
}

TEST(CharsetProbeTest, HeldBytesAreGivenBackWhenTheRestDoesNotCome) {
  CharsetProbe probe;
  std::string other;
  probe.Feed("k\x1b[7", other);
  EXPECT_EQ(other, "k");
  EXPECT_TRUE(probe.Holding());
  probe.Release(other);
  EXPECT_EQ(other, "k\x1b[7");
  EXPECT_FALSE(probe.Holding());
  EXPECT_FALSE(probe.Answered());
}

TEST(CharsetProbeTest, RequestAndBlanking) {
  // The three bytes after the CR are one character in UTF-8, leaving the cursor in column 2, or 3
  // if drawn wide; shown as three glyphs they leave it in column 4. Blanking's three spaces cover
  // the widest result.
  EXPECT_EQ(CharsetProbe::Request(), "\r\xe2\x95\x90\x1b[6n");
  EXPECT_EQ(CharsetProbe::Blanking(), "\r   \r");
  CallerCharset charset = CallerCharset::kCp437;
  EXPECT_TRUE(ParseCallerCharset("UTF-8", charset));
  EXPECT_EQ(charset, CallerCharset::kUtf8);
  EXPECT_TRUE(ParseCallerCharset("Auto", charset));
  EXPECT_STREQ(CallerCharsetName(charset), "auto");
  EXPECT_FALSE(ParseCallerCharset("latin1", charset));
  EXPECT_EQ(charset, CallerCharset::kAuto);
}

}  // namespace
}  // namespace tarnwick
