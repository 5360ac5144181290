/*
 * Checks how a terminal's cursor position reports are picked out of the caller's typing and turned
 * into a character set, a row count and a form feed verdict. Reports carry no label, so their
 * order gives them meaning: with both questions asked, the first follows the test glyph, the
 * second the jump to the far corner, the third the form feed. Other bytes go on to the output
 * string, and an unfinished sequence is held between Feed calls until its rest arrives or HoldOver
 * ends the wait. The remaining tests cover the request text, the cursor's return and the charset
 * words.
 */
#include "line/terminal_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tarnwick {
namespace {

using FormFeed = TerminalProbe::FormFeed;

TEST(TerminalProbeTest, TheReportsDecideAndOtherBytesGoOn) {
  struct Case {
    const char* what;
    bool charset;
    bool window;
    std::string reads;  // what the caller sent, read by read: '|' separates the reads
    // True once as many reports as were asked for have come; with nothing asked it is true from
    // the start.
    bool answered;
    CallerCharset verdict;
    // The row of the corner report, or 0 when the window was not asked about or no report came.
    int rows;
    FormFeed form_feed;
    std::string other;
  };
  // Column 2 in the first report means the three glyph bytes took one cell; column 4 would mean
  // three cells, hence CP437. The last report, 3;2, is one row below the 2;2 where the form feed
  // was sent, so it moved the cursor; 1;1 would mean it cleared the screen.
  const std::string utf8_25 = "\x1b[5;2R\x1b[25;80R\x1b[3;2R";
  const Case cases[] = {
      {"a terminal of today", true, true, utf8_25, true, CallerCharset::kUtf8, 25, FormFeed::kMoves,
       ""},
      {"a wide glyph", true, true, "\x1b[5;3R\x1b[25;80R\x1b[3;1R", true, CallerCharset::kUtf8, 25,
       FormFeed::kMoves, ""},
      {"a terminal for boards: moved three, cleared", true, true, "\x1b[1;4R\x1b[25;80R\x1b[1;1R",
       true, CallerCharset::kCp437, 25, FormFeed::kClears, ""},
      {"a form feed ignored", true, true, "\x1b[1;4R\x1b[25;80R\x1b[2;2R", true,
       CallerCharset::kCp437, 25, FormFeed::kMoves, ""},
      {"split, with keys around", true, true, "a\x1b|[12|;|2R|b\x1b[50;1|32R\x1b[3;1Rc", true,
       CallerCharset::kUtf8, 50, FormFeed::kMoves, "abc"},
      {"an arrow key first", true, true, "\x1b[A" + utf8_25, true, CallerCharset::kUtf8, 25,
       FormFeed::kMoves, "\x1b[A"},
      {"a fourth report is a key", true, true, utf8_25 + "\x1b[3;2R", true, CallerCharset::kUtf8,
       25, FormFeed::kMoves, "\x1b[3;2R"},
      {"four digits", true, true, "\x1b[9999;2R\x1b[9999;9999R\x1b[1;1R", true,
       CallerCharset::kUtf8, 9999, FormFeed::kClears, ""},
      {"no report", true, true, "x", false, CallerCharset::kCp437, 0, FormFeed::kUnknown, "x"},
      {"not a report", true, true, "\x1b[;2R\x1b[2R", false, CallerCharset::kCp437, 0,
       FormFeed::kUnknown, "\x1b[;2R\x1b[2R"},
      {"a column of five digits is no report", true, true, "\x1b[1;11111111111R", false,
       CallerCharset::kCp437, 0, FormFeed::kUnknown, "\x1b[1;11111111111R"},
      {"a row of five digits is no report", true, true, "\x1b[12345;2R", false,
       CallerCharset::kCp437, 0, FormFeed::kUnknown, "\x1b[12345;2R"},
      {"ESC ESC", true, true, "\x1b" + utf8_25, true, CallerCharset::kUtf8, 25, FormFeed::kMoves,
       "\x1b"},
      {"the character set alone", true, false, "\x1b[3;4R\x1b[1;1R\x1b[4;4R", true,
       CallerCharset::kCp437, 0, FormFeed::kClears, "\x1b[4;4R"},
      {"the window alone", false, true, "\x1b[7;2R\x1b[40;100R", true, CallerCharset::kCp437, 40,
       FormFeed::kUnknown, ""},
      {"nothing asked", false, false, "\x1b[7;2R", true, CallerCharset::kCp437, 0,
       FormFeed::kUnknown, "\x1b[7;2R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalProbe probe(c.charset, c.window);
    std::string other;
    // The bound is <= so that an empty string would still be fed once. Without a further '|', bar
    // becomes size() and from size() + 1, which ends the loop.
    for (size_t from = 0; from <= c.reads.size();) {
      const size_t bar = std::min(c.reads.find('|', from), c.reads.size());
      probe.Feed(c.reads.substr(from, bar - from), other);
      from = bar + 1;
    }
    EXPECT_EQ(probe.Answered(), c.answered);
    EXPECT_EQ(probe.Verdict(), c.verdict);
    EXPECT_EQ(probe.WindowRows(), c.rows);
    EXPECT_EQ(probe.FormFeedVerdict(), c.form_feed);
    EXPECT_EQ(other, c.other);
    // A sequence that turns out not to be a report must be handed on at once, not kept back.
    EXPECT_FALSE(probe.Holding());
  }
}

// What is held when the rest does not come within the hold: a lone ESC is the key ESC, a report
// begun and cut short is nobody's key; either way the next key is itself.
TEST(TerminalProbeTest, HeldBytesWhoseRestDoesNotCome) {
  struct Case {
    std::string cut_short;
    std::string given;
  };
  const Case cases[] = {
      {"\x1b", "\x1b"}, {"\x1b[", ""}, {"\x1b[24", ""}, {"\x1b[24;", ""}, {"\x1b[24;80", ""},
  };
  for (const Case& c : cases) {
    // Skips the ESC so the trace stays printable; for a lone ESC, substr(1) is the empty string.
    SCOPED_TRACE(c.cut_short.substr(1));
    TerminalProbe probe(true, true);
    std::string other;
    probe.Feed("k" + c.cut_short, other);
    EXPECT_EQ(other, "k");
    EXPECT_TRUE(probe.Holding());
    probe.HoldOver(other);
    EXPECT_EQ(other, "k" + c.given);
    EXPECT_FALSE(probe.Holding());
    // After a cut "ESC[24", a probe still in the middle of the report would take this 1 as a digit
    // of row 241 and swallow the key.
    probe.Feed("1", other);
    EXPECT_EQ(other, "k" + c.given + "1");
    EXPECT_FALSE(probe.Holding());
    // The reports still count when they come whole.
    probe.Feed("\x1b[5;2R\x1b[25;80R\x1b[1;1R", other);
    EXPECT_TRUE(probe.Answered());
  }
}

// ESC 7 and ESC 8 (save and restore the cursor) are written \0337 and \0338.
TEST(TerminalProbeTest, RequestAndPutBack) {
  struct Case {
    bool charset;
    bool window;
    std::string request;
    std::string answers;
    std::string put_back;
  };
  // The form feed is sent from 2;2 so that a cleared screen, which reports 1;1, differs from an
  // ignored one. Each ESC[6n asks for one report.
  const Case cases[] = {
      {true, true, "\0337\r\xe2\x95\x90\x1b[6n\r   \r\x1b[999;999H\x1b[6n\x1b[2;2H\f\x1b[6n", "",
       "\0338\r"},
      {true, true, "\0337\r\xe2\x95\x90\x1b[6n\r   \r\x1b[999;999H\x1b[6n\x1b[2;2H\f\x1b[6n",
       "\x1b[17;4R\x1b[25;80R\x1b[3;2R", "\x1b[17;1H"},
      {true, false, "\0337\r\xe2\x95\x90\x1b[6n\r   \r\x1b[2;2H\f\x1b[6n", "", "\0338\r"},
      {false, true, "\0337\x1b[6n\x1b[999;999H\x1b[6n", "", "\0338"},
      {false, true, "\0337\x1b[6n\x1b[999;999H\x1b[6n", "\x1b[12;34R", "\x1b[12;34H"},
      {false, false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.charset ? "charset " : "") + (c.window ? "window " : "") +
                 (c.answers.empty() ? "unanswered" : "answered"));
    TerminalProbe probe(c.charset, c.window);
    EXPECT_EQ(probe.Asks(), c.charset || c.window);
    EXPECT_EQ(probe.Request(), c.request);
    std::string other;
    probe.Feed(c.answers, other);
    // Without a report the saved cursor is restored, plus a CR if the glyph was asked for.
    // Otherwise the first report gives the place: 17;4 returns to column 1 of row 17, as the glyph
    // moved the column, while 12;34 is used exactly.
    EXPECT_EQ(probe.PutBack(), c.put_back);
  }
}

TEST(TerminalProbeTest, TheCharsetWords) {
  // Starts at a value other than the one parsed first, so a parse that stored nothing would show.
  CallerCharset charset = CallerCharset::kCp437;
  EXPECT_TRUE(ParseCallerCharset("UTF-8", charset));
  EXPECT_EQ(charset, CallerCharset::kUtf8);
  EXPECT_TRUE(ParseCallerCharset("Auto", charset));
  EXPECT_STREQ(CallerCharsetName(charset), "auto");
  EXPECT_FALSE(ParseCallerCharset("latin1", charset));
  // A refused word leaves the earlier value, here auto, untouched.
  EXPECT_EQ(charset, CallerCharset::kAuto);
}

}  // namespace
}  // namespace tarnwick
