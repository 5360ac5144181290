// The terminal probe against a terminal model that answers as a real terminal does (libvterm):
// what each kind of terminal answers, what the door learns, and that once the probe is blanked
// the screen the board left is as it was and the cursor at the start of its row.
#include "e2e/caller_terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line/terminal_probe.h"

namespace tarnwick {
namespace {

TEST(CallerTerminalProbe, EveryKindOfTerminalIsLearntAndTheScreenIsLeftAsItWas) {
  struct Case {
    const char* what;
    int terminal_rows;
    bool cp437;  // a terminal for boards, else one of today
    bool charset;
    bool window;
    int cursor_row;  // where the board left the cursor, in column 1
    bool answers;    // false: a board between that passes no answer back
    CallerCharset verdict;
    TerminalProbe::FormFeed form_feed;
    int rows;
  };
  using FormFeed = TerminalProbe::FormFeed;
  const Case cases[] = {
      {"UTF-8, 25 rows", 25, false, true, true, 12, true, CallerCharset::kUtf8, FormFeed::kMoves,
       25},
      {"UTF-8 on the last row", 25, false, true, true, 25, true, CallerCharset::kUtf8,
       FormFeed::kMoves, 25},
      {"CP437, 40 rows", 40, true, true, true, 30, true, CallerCharset::kCp437, FormFeed::kMoves,
       40},
      {"the window alone", 24, false, false, true, 24, true, CallerCharset::kCp437,
       FormFeed::kUnknown, 24},
      {"the character set alone, CP437", 25, true, true, false, 7, true, CallerCharset::kCp437,
       FormFeed::kMoves, 0},
      {"no answer comes back", 25, false, true, true, 12, false, CallerCharset::kCp437,
       FormFeed::kUnknown, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallerTerminal terminal({c.terminal_rows, 80, c.cp437, /*clears_on_form_feed=*/false});
    // The board's last screen: a line on every row above the cursor, the cursor below them.
    std::string board;
    for (int row = 1; row < c.cursor_row; ++row)
      board += "board line " + std::to_string(row) + "\r\n";
    if (c.cursor_row == c.terminal_rows) board += "last";  // and text on the last row too
    board += "\r";
    terminal.Receive(board);
    const std::vector<std::string> before = terminal.Rows();
    ASSERT_EQ(terminal.CursorRow(), c.cursor_row);
    TerminalProbe probe(c.charset, c.window);
    const std::string answers = terminal.Receive(probe.Request());
    std::string keys;
    if (c.answers) probe.Feed(answers, keys);
    EXPECT_EQ(keys, "");
    EXPECT_EQ(probe.Answered(), c.answers);
    EXPECT_EQ(probe.Verdict(), c.verdict);
    EXPECT_EQ(probe.FormFeedVerdict(), c.form_feed);
    EXPECT_EQ(probe.WindowRows(), c.rows);
    EXPECT_EQ(terminal.Receive(probe.PutBack()), "");
    std::vector<std::string> want = before;
    // The mark's three columns are blank (where the last row's "last" began).
    if (c.charset && c.cursor_row == c.terminal_rows) want.back() = "   t";
    EXPECT_EQ(terminal.Rows(), want) << terminal.Screen();
    EXPECT_EQ(terminal.CursorRow(), c.cursor_row);
    EXPECT_EQ(terminal.CursorColumn(), 1);
  }
}

// A terminal that clears on a form feed is cleared by the probe (the door's first screen clears
// it anyway) and is told apart from one that takes the form feed as a line feed.
TEST(CallerTerminalProbe, ATerminalThatClearsOnAFormFeed) {
  CallerTerminal terminal({25, 80, true, true});
  terminal.Receive("board line\r\n\r\n");
  TerminalProbe probe(true, true);
  std::string keys;
  probe.Feed(terminal.Receive(probe.Request()), keys);
  EXPECT_TRUE(probe.Answered());
  EXPECT_EQ(probe.Verdict(), CallerCharset::kCp437);
  EXPECT_EQ(probe.FormFeedVerdict(), TerminalProbe::FormFeed::kClears);
  terminal.Receive(probe.PutBack());
  EXPECT_EQ(terminal.Screen(), std::string(25, '\n'));
  EXPECT_EQ(terminal.CursorRow(), 3);
  EXPECT_EQ(terminal.CursorColumn(), 1);
}

}  // namespace
}  // namespace tarnwick
