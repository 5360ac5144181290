// Output to both sides at once: the caller's bytes (what the fake line recorded) and the local
// screen model, side by side.
#include <gtest/gtest.h>

#include <string>

#include "fakes/ansi_colors.h"
#include "fakes/door_fixture.h"

namespace tarnwick {
namespace {

// A remote call whose output starts on a clean screen at the window's top left.
void StartRemote(DoorFixture& f) {
  f.MakeRemote();
  ASSERT_EQ(f.st.CommPort, 1);
  ASSERT_TRUE(f.serial.is_open());
}

// A local call with the line still open underneath: anything the door passed to the kit would
// be recorded, so "nothing sent" really means nothing was handed over.
void StartLocalOverOpenLine(DoorFixture& f) {
  f.MakeRemote();
  f.st.CommPort = 0;
}

TEST(ColourSelectors, FollowTheCallersColour) {
  using Selector = void (Door::*)();
  struct Case {
    const char* name;
    Selector select;
    int fg;
    std::string prefix;
  };
  const Case cases[] = {
      {"green", &Door::UseGreen, 10, kGreen}, {"cyan", &Door::UseCyan, 11, kCyan},
      {"red", &Door::UseRed, 12, kRed},       {"yellow", &Door::UseYellow, 14, kYellow},
      {"white", &Door::UseWhite, 15, kWhite}, {"default", &Door::UseDefaultColor, 7, ""},
  };
  for (const Case& c : cases) {
    for (bool colour : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (colour ? " with colour" : " without colour"));
      DoorFixture f;
      f.GiveColour();
      // Without colour the prefix fields are not read at all, whatever they hold.
      f.caller.AnsiEnabled = colour;
      f.screen.SetColor(3, 5);
      (f.door.*c.select)();
      EXPECT_EQ(f.screen.Foreground(), colour ? c.fg : 7);
      EXPECT_EQ(f.screen.Background(), 0);
      EXPECT_EQ(f.st.ColorPrefix, colour ? c.prefix : "");
    }
  }
}

TEST(SendText, WritesBothSides) {
  struct Case {
    const char* name;
    bool remote;
    bool colour;
    std::string text;
    std::string want_sent;
  };
  const Case cases[] = {
      {"remote with colour", true, true, "hi", std::string(kCyan) + "hi"},
      {"remote without colour", true, false, "hi", "hi"},
      {"empty text sends the sequence alone", true, true, "", kCyan},
      {"empty text without colour sends nothing", true, false, "", ""},
      {"local call sends nothing", false, true, "hi", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    c.remote ? StartRemote(f) : StartLocalOverOpenLine(f);
    if (c.colour) f.GiveColour();
    f.screen.Locate(5, 10);
    f.door.UseCyan();
    f.st.OutText = c.text;
    f.door.SendText();
    EXPECT_EQ(f.serial.sent(), c.want_sent);
    EXPECT_EQ(f.st.OutText, c.text);
    EXPECT_EQ(f.Row(5), c.text.empty() ? "" : std::string(9, ' ') + c.text);
    EXPECT_EQ(f.screen.CursorRow(), 5);
    EXPECT_EQ(f.screen.CursorCol(), 10 + static_cast<int>(c.text.size()));
    if (!c.text.empty()) {
      EXPECT_EQ(f.screen.At(5, 10).fg, c.colour ? 11 : 7);
    }
  }
}

TEST(SendText, RepeatsThePrefixBeforeEveryText) {
  DoorFixture f;
  StartRemote(f);
  f.GiveColour();
  f.door.UseCyan();
  f.st.OutText = "ab";
  f.door.SendText();
  f.door.SendText();
  f.door.UseGreen();
  f.st.OutText = "c";
  f.door.SendText();
  EXPECT_EQ(f.serial.sent(), std::string(kCyan) + "ab" + kCyan + "ab" + kGreen + "c");
  EXPECT_EQ(f.Row(1), "ababc");
  EXPECT_EQ(f.screen.At(1, 4).fg, 11);
  EXPECT_EQ(f.screen.At(1, 5).fg, 10);
}

TEST(NewLine, EndsTheLineOnBothSides) {
  for (bool remote : {true, false}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    DoorFixture f;
    remote ? StartRemote(f) : StartLocalOverOpenLine(f);
    f.st.OutText = "one";
    f.door.SendLine();
    f.st.OutText = "two";
    f.door.SendLine();
    EXPECT_EQ(f.serial.sent(), remote ? "one\r\ntwo\r\n" : "");
    EXPECT_EQ(f.Rows(1, 3), "one\ntwo\n");
    EXPECT_EQ(f.screen.CursorRow(), 3);
    EXPECT_EQ(f.screen.CursorCol(), 1);
  }
}

TEST(ClearScreen, ClearsTheCallerAndTheLocalWindow) {
  for (bool remote : {true, false}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    DoorFixture f;
    remote ? StartRemote(f) : StartLocalOverOpenLine(f);
    for (int row = 1; row <= 25; ++row) {
      std::string text = "row " + std::to_string(row);
      text.resize(80, ' ');
      f.screen.Locate(row, 1);
      f.screen.Write(text);
    }
    f.st.LineCount = 7;
    f.st.OutText = "pending";
    f.door.ClearScreen();

    EXPECT_EQ(f.serial.sent(), remote ? "\f" : "");
    EXPECT_EQ(f.st.OutText, remote ? "" : "pending");
    EXPECT_EQ(f.st.LineCount, 0);
    EXPECT_EQ(f.Rows(1, 23), std::string(22, '\n'));
    EXPECT_EQ(f.Row(24), "row 24");  // the status bar is not the door's output
    EXPECT_EQ(f.Row(25), "row 25");
    EXPECT_EQ(f.screen.CursorRow(), 23);
    EXPECT_EQ(f.screen.CursorCol(), 80);

    // The one column left cannot take the next text: it starts on a scrolled row, and the
    // local output runs on upwards from the window's bottom.
    f.st.OutText = "next";
    f.door.SendLine();
    f.st.OutText = "last";
    f.door.SendText();
    EXPECT_EQ(f.Rows(21, 25), "\nnext\nlast\nrow 24\nrow 25");
    EXPECT_EQ(f.serial.sent(), remote ? "\fnext\r\nlast" : "");
  }
}

TEST(ClearScreen, NextLineEndScrollsTheWindow) {
  DoorFixture f;
  StartRemote(f);
  f.door.ClearScreen();
  f.door.NewLine();
  EXPECT_EQ(f.screen.CursorRow(), 23);
  EXPECT_EQ(f.screen.CursorCol(), 1);
  EXPECT_EQ(f.serial.sent(), "\f\r\n");
}

TEST(ClearRows, BlanksTheRowsLocallyOnly) {
  struct Case {
    int top;
    int bottom;
    int first_blank;  // 0: none
    int last_blank;
  };
  const Case cases[] = {
      {3, 5, 3, 5},
      {4, 4, 4, 4},
      {5, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.top) + "-" + std::to_string(c.bottom));
    DoorFixture f;
    StartRemote(f);
    for (int row = 1; row <= 23; ++row) {
      f.screen.Locate(row, 1);
      f.screen.Write(std::string(80, static_cast<char>('A' + row)));
    }
    f.screen.Locate(10, 7);
    f.st.ClearTopRow = static_cast<int16_t>(c.top);
    f.st.ClearBottomRow = static_cast<int16_t>(c.bottom);
    f.door.ClearRows();
    EXPECT_EQ(f.serial.sent(), "");
    for (int row = 1; row <= 23; ++row) {
      SCOPED_TRACE(row);
      const bool blank = c.first_blank != 0 && row >= c.first_blank && row <= c.last_blank;
      // 79 blanks: the row's last column keeps its character.
      EXPECT_EQ(f.Row(row), blank ? std::string(79, ' ') + static_cast<char>('A' + row)
                                  : std::string(80, static_cast<char>('A' + row)));
    }
    EXPECT_EQ(f.screen.CursorRow(), c.first_blank != 0 ? c.bottom : 10);
    EXPECT_EQ(f.screen.CursorCol(), c.first_blank != 0 ? 80 : 7);
  }
}

TEST(EraseChars, RemovesCharactersOnBothSides) {
  struct Case {
    const char* name;
    std::string before;  // written locally first, from row 1 column 1
    int count;
    bool remote;
    int lose_after;  // carrier drops after this many erase bytes went out; -1: never
    std::string want_sent;
    std::string want_rows;  // rows 1-2
    int want_row;
    int want_col;
  };
  const std::string eighty_one(81, 'x');
  const Case cases[] = {
      {"zero", "abcdef", 0, true, -1, "", "abcdef\n", 1, 7},
      {"negative", "abcdef", -2, true, -1, "", "abcdef\n", 1, 7},
      {"two", "abcdef", 2, true, -1, "\b \b\b \b", "abcd\n", 1, 5},
      {"local call", "abcdef", 2, false, -1, "", "abcd\n", 1, 5},
      // The second character's blank does not go out: the first is gone on both sides, the
      // second only partly on the caller's and not at all locally, the third not at all.
      {"send fails", "abcdef", 3, true, 4, "\b \b\b", "abcde\n", 1, 6},
      {"first byte fails", "abcdef", 2, true, 0, "", "abcdef\n", 1, 7},
      // From column 1 the erase reaches back to the end of the row above.
      {"across a row end", eighty_one, 2, true, -1, "\b \b\b \b", std::string(79, 'x') + "\n", 1,
       80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    c.remote ? StartRemote(f) : StartLocalOverOpenLine(f);
    f.screen.Write(c.before);
    if (c.lose_after >= 0) f.serial.LoseCarrierAfterSent(static_cast<size_t>(c.lose_after));
    f.st.EraseCount = static_cast<int16_t>(c.count);
    f.door.EraseChars();
    EXPECT_EQ(f.serial.sent(), c.want_sent);
    EXPECT_EQ(f.Rows(1, 2), c.want_rows);
    EXPECT_EQ(f.screen.CursorRow(), c.want_row);
    EXPECT_EQ(f.screen.CursorCol(), c.want_col);
    EXPECT_EQ(f.st.EraseCount, c.count);
  }
}

TEST(NewLine, CountsLinesForThePagePrompt) {
  struct Case {
    const char* name;
    int32_t page_length;
    bool non_stop;
    int16_t start;
    int line_ends;
    int want_line_count;
    int want_prompts;
  };
  const Case cases[] = {
      {"no paging leaves the count alone", 0, false, 3, 5, 3, 0},
      {"a page of 4 takes 4 line ends", 4, false, 0, 4, 4, 0},
      {"the fifth line end prompts", 4, false, 0, 5, 0, 1},
      {"counting goes on from where it stood", 4, false, 3, 2, 0, 1},
      {"a page of 1 prompts at every second", 1, false, 0, 4, 0, 2},
      {"non-stop keeps the count at 0", 4, true, 3, 20, 0, 0},
      {"a negative page prompts at every line end", -1, false, 0, 3, 0, 3},
      {"even while non-stop", -5, true, 0, 3, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    StartLocalOverOpenLine(f);
    f.caller.PageLength = c.page_length;
    f.st.NonStop = c.non_stop;
    f.st.LineCount = c.start;
    // N keeps NonStop as it was when it was set; any other answer would clear it.
    for (int i = 0; i < 10; ++i) f.keyboard.Push(c.non_stop ? "n" : "c");
    for (int i = 0; i < c.line_ends; ++i) f.door.NewLine();
    EXPECT_EQ(f.st.LineCount, c.want_line_count);
    EXPECT_EQ(10 - static_cast<int>(f.keyboard.Pending()), c.want_prompts);
    EXPECT_EQ(f.st.NonStop, c.non_stop);
  }
}

// While output flows the console is brought up to date as the steady clock moves on: about
// 25 times a second, never more often, and each time showing the text just written.
TEST(LiveConsole, RefreshesWhileOutputFlows) {
  struct Case {
    const char* name;
    double seconds_per_line;
    int lines;
    size_t min_refreshes;
    size_t max_refreshes;
  };
  const Case cases[] = {
      {"a fast listing, 2 seconds", 0.001, 2000, 45, 52},
      {"a slow caller, one refresh per line", 0.2, 20, 20, 20},
      {"no time passes, one refresh", 0, 1000, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    f.MakeRemote();
    const size_t before = f.console.refreshes();
    for (int i = 0; i < c.lines; ++i) {
      f.clock.Advance(c.seconds_per_line);
      f.st.OutText = "line " + std::to_string(i);
      f.door.SendLine();
    }
    const size_t refreshes = f.console.refreshes() - before;
    EXPECT_GE(refreshes, c.min_refreshes);
    EXPECT_LE(refreshes, c.max_refreshes);
    ASSERT_GT(refreshes, 0u);
    // The last refresh is at most one interval behind the output.
    const std::string& last = f.console.shown().back();
    ASSERT_EQ(last.rfind("line ", 0), 0u) << last;
    const int shown = std::stoi(last.substr(5));
    if (c.seconds_per_line > 0) {
      EXPECT_GE(shown, c.lines - 1 - static_cast<int>(kLiveRefreshSeconds / c.seconds_per_line));
    }
  }
}

}  // namespace
}  // namespace tarnwick
