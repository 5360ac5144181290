// The board menu and the file-unavailable notice, driven through the door on fake parts.
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/door.h"
#include "fakes/ansi_colors.h"
#include "fakes/door_fixture.h"
#include "fakes/door_steps.h"

namespace tarnwick {
namespace {

using Step = Door::Step;

// Names are padded to 40 characters so that the phone number after them starts in the same column
// on each board line.
std::string BoardName(int i) { return Pad("Board number " + std::to_string(i), 40); }
// The number always has two digits up to board 99: board 7 ends in 0107 and board 12 in 0112.
std::string BoardPhone(int i) {
  return "555-01" + std::string(i < 10 ? "0" : "") + std::to_string(i);
}

// A remote call whose caller answers the board menu's prompts from a script: each answer
// arrives right after the door discarded the typed-ahead input, as a caller typing at the
// prompt would.
struct MenuDoor : DoorFixture {
  // The discard hook captures `this`, so a MenuDoor has to stay where it was built. The time is
  // noted before the queue is looked at, so a discard with no answer left still counts in
  // `flush_times`. Each discard releases one answer, and later ones wait for later prompts.
  MenuDoor() {
    MakeRemote();
    st.BbsName = "Harbour Light";
    st.ListPath = "C:\\LISTS\\";
    serial.SetOnFlush([this] {
      flush_times.push_back(clock.SteadySeconds());
      if (answers.empty()) return;
      serial.PushReceived(answers.front());
      answers.pop_front();
    });
  }

  // Boards are numbered from 1, as the caller types them, and slot 0 is left alone. BoardColumn is
  // not set here, so a test that cares about it sets it itself.
  void AddBoards(int count) {
    st.BoardCount = static_cast<int16_t>(count);
    for (int i = 1; i <= count; ++i) {
      BoardEntry& board = st.Boards[i];
      board.BoardName = BoardName(i);
      board.BoardFile = "BOARD" + std::to_string(i) + ".LST";
      board.BoardSysop = "Sysop " + std::to_string(i);
      board.BoardPhone = BoardPhone(i);
    }
  }

  // One answer per " Your choice: " prompt, each ended with Enter.
  void Answer(std::initializer_list<std::string> typed) {
    // Answers are appended in order, so {"1x", "0"} gives "1x" to the first prompt and "0" to the
    // one after it.
    for (const std::string& answer : typed) answers.push_back(answer + "\r");
  }

  std::deque<std::string> answers;
  std::vector<double> flush_times;  // the steady clock at each discard of typed-ahead input
};

// Counts rows, not occurrences: a row that holds the text twice counts once, and text broken over
// two rows is not found. Tests use a count of 1 to show that an earlier display is gone from the
// screen.
int CountRowsContaining(const DoorFixture& door, const std::string& text) {
  int count = 0;
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    if (door.Row(row).find(text) != std::string::npos) ++count;
  }
  return count;
}

// The menu's lines, spelled as a layout: T the title, B the next board, Z the 0 line, C the
// prompt with the answer "0" echoed, - a blank line.
struct LayoutCase {
  int boards;
  const char* layout;
};

// The blank lines go as the list grows. Up to 9 boards there is one between boards and two before
// the 0 line, from 10 to 16 only one before the 0 line, and from 17 none there. The cases sit on
// both sides of each change.
TEST(BoardMenu, SpacingFollowsTheNumberOfBoards) {
  const LayoutCase cases[] = {
      {0, "--T--Z-C"},
      {3, "--T-B-B-B--Z-C"},
      {9, "--T-B-B-B-B-B-B-B-B-B--Z-C"},
      {10, "--T-BBBBBBBBBB-Z-C"},
      {12, "--T-BBBBBBBBBBBB-Z-C"},
      {16, "--T-BBBBBBBBBBBBBBBB-Z-C"},
      {17, "--T-BBBBBBBBBBBBBBBBBZ-C"},
      {18, "--T-BBBBBBBBBBBBBBBBBBZ-C"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.boards << " boards");
    MenuDoor door;
    door.AddBoards(c.boards);
    door.Answer({"0"});
    const size_t mark = door.serial.sent().size();

    EXPECT_EQ(door.door.BoardMenu(false), Step::kLeaveDoor);

    std::string want_sent;
    std::vector<std::string> want_rows;
    int board = 0;
    // Each layout letter becomes one line, used twice: in full for the bytes sent, and without
    // trailing blanks for the screen rows. A '-' falls to the default and leaves the line empty,
    // so only its line end is expected.
    for (const char* at = c.layout; *at != '\0'; ++at) {
      std::string line;
      switch (*at) {
        case 'T': line = " Which board's file list would you like to search:"; break;
        case 'B': {
          ++board;
          char number[16];
          std::snprintf(number, sizeof number, "%2d", board);
          line = std::string("            [") + number + "] - " + BoardName(board) + " " +
                 BoardPhone(board);
          break;
        }
        case 'Z': line = "            [ 0] - Return to Harbour Light"; break;
        case 'C': line = " Your choice: 0"; break;
        default: break;
      }
      want_sent += line + "\r\n";
      // For an empty line find_last_not_of gives npos, and npos + 1 wraps to 0, so the row comes
      // out empty as wanted.
      want_rows.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    }
    want_rows.push_back("");  // the cursor's row after the answer
    // Guards the table itself: the layout string must hold as many Bs as the case has boards.
    EXPECT_EQ(board, c.boards);
    EXPECT_EQ(SentSince(door, mark), want_sent);
    // The menu began at the top of the window; taller menus scrolled.
    const int visible = static_cast<int>(want_rows.size()) < 23 ? want_rows.size() : 23;
    // Nine boards make 26 layout lines and the cursor's row, 27 in all, so only the last 23 are
    // compared. With no boards all 9 rows are.
    const std::vector<std::string> tail(want_rows.end() - visible, want_rows.end());
    EXPECT_EQ(LastRows(door, visible), tail);
  }
}

TEST(BoardMenu, NumbersAreRightAlignedInTwoColumns) {
  MenuDoor door;
  door.AddBoards(18);
  door.Answer({"0"});
  door.door.BoardMenu(false);
  const std::string& sent = door.serial.sent();
  // The line end and twelve blanks before each number pin the bracket to column 13, for one digit
  // and two alike.
  for (const char* number : {"[ 1] - ", "[ 9] - ", "[10] - ", "[18] - ", "[ 0] - "}) {
    EXPECT_NE(sent.find(std::string("\r\n            ") + number), std::string::npos) << number;
  }
}

TEST(BoardMenu, ColoursOnBothSides) {
  MenuDoor door;
  door.GiveColour();
  door.AddBoards(2);
  door.Answer({"0"});
  const size_t mark = door.serial.sent().size();
  door.door.BoardMenu(false);

  // The colour codes are part of the byte stream, so their place matters: each one comes after the
  // line ends and right before the text it colours, and yellow starts only after the "] - ".
  const std::string want = std::string("\r\n\r\n") + kCyan +
                           " Which board's file list would you like to search:\r\n\r\n" + kWhite +
                           "            [ 1] - " + kYellow + BoardName(1) + " " + BoardPhone(1) +
                           "\r\n\r\n" + kWhite + "            [ 2] - " + kYellow + BoardName(2) +
                           " " + BoardPhone(2) + "\r\n\r\n\r\n" + kWhite + "            [ 0] - " +
                           kYellow + "Return to Harbour Light\r\n\r\n" + kCyan +
                           " Your choice: 0\r\n";
  EXPECT_EQ(SentSince(door, mark), want);

  // Rows: 3 title, 5 board 1, 10 the 0 line, 12 the prompt.
  ASSERT_EQ(door.Row(5).substr(0, 16), "            [ 1]");
  // Column 13 is the opening bracket and column 20 the first character after "] - ". Column 2 is
  // used for the title and the prompt because both begin with a blank.
  EXPECT_EQ(door.screen.At(3, 2).fg, 11);
  EXPECT_EQ(door.screen.At(5, 13).fg, 15);
  EXPECT_EQ(door.screen.At(5, 20).fg, 14);
  EXPECT_EQ(door.screen.At(10, 13).fg, 15);
  EXPECT_EQ(door.screen.At(10, 20).fg, 14);
  EXPECT_EQ(door.screen.At(12, 2).fg, 11);
}

TEST(BoardMenu, EmptyBbsNameLeavesReturnToAlone) {
  MenuDoor door;
  door.st.BbsName = "";
  door.AddBoards(1);
  door.Answer({"0"});
  door.door.BoardMenu(false);
  // The line sent keeps the blank after "to" even with no name to follow it. The row count below
  // searches without that blank.
  EXPECT_NE(door.serial.sent().find("\r\n            [ 0] - Return to \r\n"), std::string::npos);
  EXPECT_EQ(CountRowsContaining(door, "[ 0] - Return to"), 1);
}

struct AnswerCase {
  const char* typed;
  Step want;
  int board;  // the board chosen when `want` is the search-mode menu
};

// Blanks around the answer are dropped, but a tab is not. What is left must be the number exactly
// as the menu shows it, so "01", "00" and "+3" are refused although they would parse as numbers.
// With three boards "4" is the first number out of range.
TEST(BoardMenu, AcceptsOnlyEmptyZeroOrABoardNumber) {
  const AnswerCase cases[] = {
      {"", Step::kLeaveDoor, 0},
      {"   ", Step::kLeaveDoor, 0},
      {"0", Step::kLeaveDoor, 0},
      {"  0 ", Step::kLeaveDoor, 0},
      {"3", Step::kSearchModeMenu, 3},
      {"  3  ", Step::kSearchModeMenu, 3},
      {"1", Step::kSearchModeMenu, 1},
      {"4", Step::kReturnToBoardMenu, 0},
      {"30", Step::kReturnToBoardMenu, 0},
      {"00", Step::kReturnToBoardMenu, 0},
      {"01", Step::kReturnToBoardMenu, 0},
      {"1x", Step::kReturnToBoardMenu, 0},
      {"123", Step::kReturnToBoardMenu, 0},
      {"+3", Step::kReturnToBoardMenu, 0},
      {"-1", Step::kReturnToBoardMenu, 0},
      {"3.", Step::kReturnToBoardMenu, 0},
      {"1 2", Step::kReturnToBoardMenu, 0},
      {"x", Step::kReturnToBoardMenu, 0},
      {"\t3", Step::kReturnToBoardMenu, 0},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "answer \"" << c.typed << "\"");
    MenuDoor door;
    door.AddBoards(3);
    door.caller.PageLength = 1000;  // so that the menu's lines are counted
    door.Answer({c.typed});

    EXPECT_EQ(door.door.BoardMenu(false), c.want);
    // The line count must be back at 0 when the menu is left by an accepted answer. After a
    // refused one it is not checked.
    if (c.want != Step::kReturnToBoardMenu) {
      EXPECT_EQ(door.st.LineCount, 0);
    }
    // The whole entry has to be copied into SelectedBoard, so each of the four text fields
    // AddBoards filled is compared.
    if (c.want == Step::kSearchModeMenu) {
      EXPECT_EQ(door.st.SelectedBoard.BoardName, BoardName(c.board));
      EXPECT_EQ(door.st.SelectedBoard.BoardFile, "BOARD" + std::to_string(c.board) + ".LST");
      EXPECT_EQ(door.st.SelectedBoard.BoardSysop, "Sysop " + std::to_string(c.board));
      EXPECT_EQ(door.st.SelectedBoard.BoardPhone, BoardPhone(c.board));
    }
    // The menu looks nothing up itself.
    EXPECT_TRUE(door.files.find_patterns().empty());
  }
}

TEST(BoardMenu, NoBoardsOffersOnlyTheWayOut) {
  for (const char* typed : {"", "0", "1"}) {
    SCOPED_TRACE(typed);
    MenuDoor door;
    door.Answer({typed});
    // The comparison goes through std::string because `typed` is a pointer, and == on it would
    // compare addresses. With no boards "1" is out of range, like any other number.
    EXPECT_EQ(door.door.BoardMenu(false),
              std::string(typed) == "1" ? Step::kReturnToBoardMenu : Step::kLeaveDoor);
  }
}

TEST(BoardMenu, RejectedAnswerShowsTheMenuAgainOnAClearedScreen) {
  MenuDoor door;
  door.AddBoards(3);
  door.Answer({"1x", "0"});
  const size_t mark = door.serial.sent().size();

  // The expected list holds the steps that ran, and not the kLeaveDoor that ended the run.
  EXPECT_EQ(RunSteps(door.door, Step::kBoardMenu, Step::kLeaveDoor),
            (std::vector<Step>{Step::kBoardMenu, Step::kReturnToBoardMenu}));
  const std::string sent = SentSince(door, mark);
  // No message between the answer and the cleared screen.
  EXPECT_NE(sent.find(" Your choice: 1x\r\n\f\r\n\r\n Which board's"), std::string::npos);
  // One row each shows that the first menu was cleared away: its prompt row, " Your choice: 1x",
  // would otherwise make the count 2.
  EXPECT_EQ(CountRowsContaining(door, " Your choice:"), 1);
  EXPECT_EQ(CountRowsContaining(door, "Which board's"), 1);
}

TEST(BoardMenu, BoardWithoutListFileShowsTheMenuAgainAtOnce) {
  MenuDoor door;
  door.AddBoards(3);
  // Set after AddBoards, which gives each board a file name. Number 2 is then in range but has no
  // list, and the menu treats it like a refused answer.
  door.st.Boards[2].BoardFile = "";
  door.Answer({"2", "0"});
  const size_t mark = door.serial.sent().size();

  EXPECT_EQ(RunSteps(door.door, Step::kBoardMenu, Step::kLeaveDoor),
            (std::vector<Step>{Step::kBoardMenu, Step::kReturnToBoardMenu}));
  EXPECT_NE(SentSince(door, mark).find(" Your choice: 2\r\n\f\r\n\r\n Which board's"),
            std::string::npos);
  EXPECT_TRUE(door.files.find_patterns().empty());
}

// Column 0 is read as column 1 in SelectedBoard, while the configured entry keeps its 0. Columns 1
// and 14 pass through unchanged.
TEST(BoardMenu, ColumnZeroBecomesOneInTheCopyOnly) {
  struct Case {
    int16_t configured;
    int16_t selected;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{14, 14}}) {
    SCOPED_TRACE(c.configured);
    MenuDoor door;
    door.AddBoards(2);
    door.st.Boards[2].BoardColumn = c.configured;
    door.Answer({"2"});
    EXPECT_EQ(door.door.BoardMenu(false), Step::kSearchModeMenu);
    EXPECT_EQ(door.st.SelectedBoard.BoardColumn, c.selected);
    EXPECT_EQ(door.st.Boards[2].BoardColumn, c.configured);
  }
}

TEST(BoardMenu, TypedAheadInputIsDiscardedBeforeTheAnswer) {
  MenuDoor door;
  door.AddBoards(3);
  // Board 1 exists, so if this input outlived the discard the menu would choose it, and the name
  // check below would see board 1 instead of 2.
  door.serial.PushReceived("1\r");  // typed while the menu was being sent
  door.Answer({"2"});
  const size_t mark = door.serial.sent().size();

  EXPECT_EQ(door.door.BoardMenu(false), Step::kSearchModeMenu);
  EXPECT_EQ(door.st.SelectedBoard.BoardName, BoardName(2));
  EXPECT_EQ(door.serial.flush_count(), 1);
  const std::string sent = SentSince(door, mark);
  // The 17 characters are the 14 of " Your choice: ", the digit and the line end. Comparing the
  // very end also shows that nothing is sent after the answer.
  EXPECT_EQ(sent.substr(sent.size() - 17), " Your choice: 2\r\n");
}

// The argument of BoardMenu tells a return to the menu (true) from its first display (false). Only
// a return looks at TimeExpired, so a caller whose time is up can still choose from the first
// menu.
TEST(BoardMenu, ExpiredTimeEndsTheCallOnlyOnTheWayBack) {
  {
    SCOPED_TRACE("first display");
    MenuDoor door;
    door.AddBoards(1);
    door.st.TimeExpired = true;
    door.Answer({"1"});
    EXPECT_EQ(door.door.BoardMenu(false), Step::kSearchModeMenu);
  }
  {
    SCOPED_TRACE("return");
    MenuDoor door;
    door.AddBoards(1);
    door.st.TimeExpired = true;
    door.screen.Write("still here");
    const size_t mark = door.serial.sent().size();
    EXPECT_EQ(door.door.BoardMenu(true), Step::kTimeExpiredExit);
    EXPECT_EQ(SentSince(door, mark), "");  // neither cleared nor shown
    // No discard means the prompt was never reached, since the menu drops typed-ahead input before
    // it reads an answer.
    EXPECT_EQ(door.serial.flush_count(), 0);
    EXPECT_EQ(door.Row(1), "still here");
  }
}

TEST(BoardMenu, PagePromptComesAfterTheBlankLineBelowTheZeroLine) {
  MenuDoor door;
  door.AddBoards(9);
  door.caller.PageLength = 24;
  // Queued before the menu runs, so the page prompt has to read it without discarding input first.
  // A discard there would lose the "C" and release the "0" too early.
  door.serial.PushReceived("C");  // the answer to the page prompt
  door.Answer({"0"});
  EXPECT_EQ(door.door.BoardMenu(false), Step::kLeaveDoor);

  const std::string& sent = door.serial.sent();
  const std::string want =
      "            [ 0] - Return to Harbour Light\r\n\r\n"
      " [C]ontinue, [S]top, [N]onstop: C" +
      Repeat("\b \b", 33) + " Your choice: 0\r\n";
  // The page prompt with its echoed "C" is 33 characters long, and 33 times backspace, blank,
  // backspace wipes it, so the menu's prompt starts on the same row.
  EXPECT_NE(sent.find(want), std::string::npos);
  // The first and last occurrence are the same one, so the page prompt came only once.
  EXPECT_EQ(sent.find("[C]ontinue"), sent.rfind("[C]ontinue"));
}

TEST(ShowUnavailable, YellowNoticeThenFourSecondsWithoutReadingKeys) {
  MenuDoor door;
  door.GiveColour();
  door.st.ListUnavailable = true;
  door.keyboard.Type("x");
  door.serial.PushReceived("y");
  const size_t mark = door.serial.sent().size();
  const double start = door.clock.SteadySeconds();

  door.door.ShowUnavailable();

  EXPECT_EQ(SentSince(door, mark),
            std::string("\r\n") + kYellow +
                "Sorry ... that file is unavailable - please tell the SYSOP.\r\n\r\n");
  EXPECT_EQ(LastRows(door, 4),
            (std::vector<std::string>{
                "", "Sorry ... that file is unavailable - please tell the SYSOP.", "", ""}));
  // The cursor is two rows below the notice, as the four rows above show: a blank one, the notice,
  // a blank one and the cursor's own.
  EXPECT_EQ(door.screen.At(door.screen.CursorRow() - 2, 1).fg, 14);
  EXPECT_FALSE(door.st.ListUnavailable);
  const double waited = door.clock.SteadySeconds() - start;
  EXPECT_GE(waited, 4.0);
  EXPECT_LT(waited, 4.1);
  // One key is waiting on each side, local and remote, and both must still be there after the
  // pause: they neither cut it short nor get lost.
  EXPECT_EQ(door.keyboard.Pending(), 1u);
  EXPECT_EQ(door.serial.received_left(), 1u);
}

// Four seconds from 23:59:58.5 end at 00:00:02.5 of the next year, hence second 2. A deadline kept
// as a time of day would lie past 24:00 and never be reached.
TEST(ShowUnavailable, PauseEndsOnTimeAcrossMidnight) {
  MenuDoor door;
  door.clock.Set(LocalTime{2024, 12, 31, 23, 59, 58, 500000});
  const double start = door.clock.SteadySeconds();
  door.door.ShowUnavailable();
  const LocalTime now = door.clock.Now();
  EXPECT_EQ(now.year, 2025);
  EXPECT_EQ(now.hour, 0);
  EXPECT_EQ(now.minute, 0);
  EXPECT_EQ(now.second, 2);
  EXPECT_LT(door.clock.SteadySeconds() - start, 4.1);
}

TEST(ShowUnavailable, MissingListGivesTheNoticeThenTheClearedMenu) {
  MenuDoor door;
  door.AddBoards(2);
  // Set directly because the run starts at the search-mode step, past the menu that would have
  // filled it.
  door.st.SelectedBoard = door.st.Boards[2];  // its list is in no directory
  door.Answer({"0"});
  const size_t mark = door.serial.sent().size();
  const double start = door.clock.SteadySeconds();

  EXPECT_EQ(RunSteps(door.door, Step::kSearchModeMenu, Step::kLeaveDoor),
            (std::vector<Step>{Step::kSearchModeMenu, Step::kReturnToBoardMenu}));
  const std::string sent = SentSince(door, mark);
  // rfind with position 0 can match only at the start, so this says the output begins with the
  // notice, then the clear, then the menu, with nothing between.
  EXPECT_EQ(sent.rfind("\r\nSorry ... that file is unavailable - please tell the SYSOP.\r\n\r\n"
                       "\f\r\n\r\n Which board's",
                       0),
            0u);
  EXPECT_EQ(sent.find("Select search mode"), std::string::npos);
  // The menu's prompt makes the only discard, so its time tells when the menu was up. The notice
  // itself discards nothing.
  ASSERT_EQ(door.flush_times.size(), 1u);
  EXPECT_GE(door.flush_times[0] - start, 4.0);  // the menu came after the pause
  EXPECT_EQ(CountRowsContaining(door, "Sorry"), 0);
  EXPECT_EQ(CountRowsContaining(door, "Which board's"), 1);
  // The caller is asked to tell the sysop; the sysop's log already says what and why.
  EXPECT_EQ(door.notes, std::vector<std::string>{
                            "board \"Board number 2\": list C:\\LISTS\\BOARD2.LST is unavailable: "
                            "C:\\LISTS\\BOARD2.LST: No such file or directory"});
}

}  // namespace
}  // namespace tarnwick
