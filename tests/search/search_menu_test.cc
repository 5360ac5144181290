// The search-mode menu and the entry of file-name and key-word queries.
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

// The fixture's ListPath and BoardFile joined. The fake directory is filled under this exact
// string and find_patterns() is compared with it, so a change to either half has to be made here
// as well.
constexpr const char* kListPattern = "C:\\LISTS\\FILES.BBS";

// A remote call with a board chosen whose list is in the list directory. The caller's keys are
// pushed onto the line.
struct SearchDoor : DoorFixture {
  SearchDoor() {
    MakeRemote();
    st.ListPath = "C:\\LISTS\\";
    st.SelectedBoard.BoardName = Pad("Utilities", 40);
    st.SelectedBoard.BoardFile = "FILES.BBS";
    st.SelectedBoard.BoardColumn = 1;
    DosFindEntry entry;
    entry.name = "FILES.BBS";
    entry.attributes = kAttrArchive;
    // Without this entry the menu reports the list as unavailable and goes back to the board menu
    // instead of asking for a choice.
    files.SetEntries(kListPattern, {entry});
  }
  void Type(const std::string& keys) { serial.PushReceived(keys); }
  // Looks only at what was sent after `mark`. The size test has to come first: with a tail longer
  // than the output the unsigned subtraction would wrap round to a huge start position.
  bool EndsWith(size_t mark, const std::string& tail) const {
    const std::string sent = SentSince(*this, mark);
    return sent.size() >= tail.size() &&
           sent.compare(sent.size() - tail.size(), tail.size(), tail) == 0;
  }
};

TEST(SearchModeMenu, ScreenTextsAndColours) {
  SearchDoor door;
  door.GiveColour();
  // Both flags start out true so that the checks for false at the end prove that the menu clears
  // them.
  door.st.MatchFound = true;
  door.st.FileNameMode = true;
  door.Type("f");
  // Taken after the set-up and just before the call, so that only the menu's own output is
  // compared.
  const size_t mark = door.serial.sent().size();

  EXPECT_EQ(door.door.SearchModeMenu(), Step::kFileNameQuery);

  EXPECT_EQ(SentSince(door, mark),
            std::string("\f\r\n") + kCyan + " Select search mode:\r\n\r\n" + kYellow +
                "             [F]  - Search by File Name.\r\n\r\n" + kYellow +
                "             [K]  - Search by Key Word.\r\n\r\n" + kYellow +
                "             [M]  - Tarnwick MAIN MENU\r\n\r\n" + kCyan + " Your choice: ");
  // After the clear the local output runs up from the window's bottom row.
  EXPECT_EQ(LastRows(door, 10),
            (std::vector<std::string>{
                "", " Select search mode:", "", "             [F]  - Search by File Name.", "",
                "             [K]  - Search by Key Word.", "",
                "             [M]  - Tarnwick MAIN MENU", "", " Your choice:"}));
  // The ten rows above are therefore rows 14 to 23: heading on 15, choices on 17, 19 and 21,
  // prompt on 23. The colour checks below rely on these positions.
  EXPECT_EQ(door.screen.CursorRow(), 23);
  // Rows and columns count from 1. Column 2 is the first letter after the leading blank, and
  // column 14 is the bracket after thirteen blanks.
  EXPECT_EQ(door.screen.At(15, 2).fg, 11);
  EXPECT_EQ(door.screen.At(17, 14).fg, 14);
  EXPECT_EQ(door.screen.At(21, 14).fg, 14);
  EXPECT_EQ(door.screen.At(23, 2).fg, 11);
  EXPECT_EQ(door.st.KeyIn, "F");
  EXPECT_FALSE(door.st.MatchFound);
  EXPECT_FALSE(door.st.FileNameMode);
  // One showing of the menu looks the list up once.
  EXPECT_EQ(door.files.find_patterns(), std::vector<std::string>{kListPattern});
}

TEST(SearchModeMenu, ChoiceKeysInEitherCaseOthersIgnored) {
  struct Case {
    const char* keys;
    Step want;
  };
  // The last two rows put keys to be skipped before a valid one. The control codes 06h, 0Bh and
  // 0Dh are F, K and M with the upper bits removed, so a menu that masked those bits would take
  // them for choices.
  const Case cases[] = {
      {"f", Step::kFileNameQuery},
      {"F", Step::kFileNameQuery},
      {"k", Step::kKeyWordQuery},
      {"K", Step::kKeyWordQuery},
      {"m", Step::kReturnToBoardMenu},
      {"M", Step::kReturnToBoardMenu},
      {"x\r 1q\x1b\b\x7fk", Step::kKeyWordQuery},
      {"\x06\x0b\x0dm", Step::kReturnToBoardMenu},  // Ctrl-F, Ctrl-K, CR
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "keys \"" << c.keys << "\"");
    SearchDoor door;
    door.Type(c.keys);
    const size_t mark = door.serial.sent().size();
    EXPECT_EQ(door.door.SearchModeMenu(), c.want);
    // Needed beside the step check: if CR were taken for M, the last row would still give
    // kReturnToBoardMenu, but its final "m" would be left unread.
    EXPECT_EQ(door.serial.received_left(), 0u);
    EXPECT_TRUE(door.EndsWith(mark, " Your choice: "));  // no key is echoed
  }
}

TEST(SearchModeMenu, LocalKeyboardKeysWithoutCharacterAreIgnored) {
  // SearchDoor would turn this into a remote call, so the board and its list are set up by hand
  // here.
  DoorFixture door;  // a local call
  door.st.ListPath = "C:\\LISTS\\";
  door.st.SelectedBoard.BoardFile = "FILES.BBS";
  DosFindEntry entry;
  entry.name = "FILES.BBS";
  door.files.SetEntries(kListPattern, {entry});
  door.keyboard.PushScan(59);  // F1
  // Alt-K has the scan code of the plain K key, so only the missing character tells the two apart.
  door.keyboard.PushScan(37);  // Alt-K
  door.keyboard.Type("K");
  EXPECT_EQ(door.door.SearchModeMenu(), Step::kKeyWordQuery);
  // If Alt-K had been accepted the step would be the same, but the typed K would still be waiting.
  EXPECT_EQ(door.keyboard.Pending(), 0u);
}

TEST(SearchModeMenu, ListThatVanishedIsReportedBeforeTheMenu) {
  SearchDoor door;
  door.Type("F");
  // While the caller sits at the query prompt the list goes; then the caller presses Enter.
  door.wait.SetLimit(1);
  // Only "F" is queued, so the query runs out of input and has to wait. The callback then empties
  // the directory before it supplies Enter, which makes the second lookup fail and not the first.
  door.wait.SetCallback([&door](int, int, int) {
    door.files.SetEntries(kListPattern, {});
    door.Type("\r");
  });
  const size_t mark = door.serial.sent().size();

  // RunSteps lists the steps it ran and leaves out the one it stops at, so the closing
  // kReturnToBoardMenu is not in the list.
  EXPECT_EQ(
      RunSteps(door.door, Step::kSearchModeMenu, Step::kReturnToBoardMenu),
      (std::vector<Step>{Step::kSearchModeMenu, Step::kFileNameQuery, Step::kSearchModeMenu}));
  const std::string sent = SentSince(door, mark);
  const size_t notice = sent.find("Sorry ... that file is unavailable - please tell the SYSOP.");
  ASSERT_NE(notice, std::string::npos);
  // First and last occurrence are the same, so the heading was sent just once: the second pass
  // gives the notice without drawing the menu.
  EXPECT_EQ(sent.find("Select search mode"), sent.rfind("Select search mode"));
  EXPECT_LT(sent.find("Select search mode"), notice);
  EXPECT_EQ(door.files.find_patterns().size(), 2u);
}

TEST(FileNameQuery, InstructionsFollowTheMenuInYellow) {
  SearchDoor door;
  door.GiveColour();
  door.Type("readme.txt\r");
  const size_t mark = door.serial.sent().size();

  EXPECT_EQ(door.door.FileNameQuery(), Step::kRunSearch);

  const std::string y = kYellow;
  // There is no form feed, as the text continues below the menu. The echo shows the name as typed,
  // although the search text is later cut at the dot.
  EXPECT_EQ(SentSince(door, mark),
            "\r\n\r\n" + y +
                " Use this function as a STRING search ... enter just the letters\r\n" + y +
                " or the numbers you want to match in the listing.  Note that ALL\r\n" + y +
                " file extensions will MATCH in the search routine, in case the\r\n" + y +
                " file you want is compressed by an alternate archiving program.\r\n\r\n\r\n" + y +
                " Press [enter] for previous menu, or \r\n" + y +
                " enter the PARTIAL FILENAME to search for: readme.txt\r\n");
  // Enter has moved the cursor down a row, so the prompt is on the row above it.
  EXPECT_EQ(door.screen.At(door.screen.CursorRow() - 1, 2).fg, 14);
}

TEST(FileNameQuery, QueriesAreCutOrRejectedInOrder) {
  struct Case {
    const char* typed;
    Step want;
    const char* search_text;  // SearchText afterwards
    const char* message;      // the red line of a rejection
  };
  // Blanks are trimmed before the cut and not again after it: "a *" has none to trim, is cut to "A
  // " and is then rejected for the blank. "Not VALID" answers a bad first character, "NOT VALID" a
  // blank or backslash in what remains. Blanks alone trim to an empty text that still runs a
  // search, while a bare Enter goes back to the menu.
  const Case cases[] = {
      {"*", Step::kFileNameQuery, "*", "Not VALID: *"},
      {"*.zip", Step::kFileNameQuery, "*.ZIP", "Not VALID: *.ZIP"},
      {".zip", Step::kFileNameQuery, ".ZIP", "Not VALID: .ZIP"},
      {"?x", Step::kFileNameQuery, "?X", "Not VALID: ?X"},
      {".*", Step::kFileNameQuery, ".", "Not VALID: ."},  // cut at the asterisk first
      {"ab*", Step::kRunSearch, "AB", nullptr},
      {"pk?z", Step::kRunSearch, "PK", nullptr},
      {"readme.txt", Step::kRunSearch, "README", nullptr},
      {"a.b*", Step::kRunSearch, "A", nullptr},
      {"x.?y", Step::kRunSearch, "X", nullptr},
      {"a?*", Step::kRunSearch, "A", nullptr},
      {"a *", Step::kFileNameQuery, "A ", "NOT VALID: A "},
      {"my file", Step::kFileNameQuery, "MY FILE", "NOT VALID: MY FILE"},
      {"dir\\file", Step::kFileNameQuery, "DIR\\FILE", "NOT VALID: DIR\\FILE"},
      {"x\\*", Step::kFileNameQuery, "X\\", "NOT VALID: X\\"},
      {"  abc  ", Step::kRunSearch, "ABC", nullptr},
      {"  *", Step::kFileNameQuery, "*", "Not VALID: *"},
      {"a\tb", Step::kRunSearch, "A\tB", nullptr},  // a tab is no blank
      {"   ", Step::kRunSearch, "", nullptr},
      {"", Step::kSearchModeMenu, "unchanged", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "typed \"" << c.typed << "\"");
    SearchDoor door;
    door.st.SearchText = "unchanged";
    door.Type(std::string(c.typed) + "\r");
    const size_t mark = door.serial.sent().size();

    EXPECT_EQ(door.door.FileNameQuery(), c.want);
    // A rejected query still overwrites SearchText; only the bare Enter leaves the old value in
    // place.
    EXPECT_EQ(door.st.SearchText, c.search_text);
    EXPECT_EQ(door.st.FileNameMode, c.want == Step::kRunSearch);
    const std::string echo =
        " enter the PARTIAL FILENAME to search for: " + std::string(c.typed) + "\r\n";
    if (c.message != nullptr) {
      EXPECT_TRUE(door.EndsWith(mark, echo + c.message + "\r\n"));
    } else {
      EXPECT_TRUE(door.EndsWith(mark, echo));
    }
  }
}

TEST(FileNameQuery, RejectionIsRedAndTheEntryStartsAgainBelowIt) {
  SearchDoor door;
  door.GiveColour();
  // The second Enter answers the prompt that comes up again after the rejection and so ends the
  // run.
  door.Type("*.zip\r\r");
  const size_t mark = door.serial.sent().size();

  EXPECT_EQ(RunSteps(door.door, Step::kFileNameQuery, Step::kSearchModeMenu),
            (std::vector<Step>{Step::kFileNameQuery, Step::kFileNameQuery}));
  const std::string sent = SentSince(door, mark);
  EXPECT_NE(sent.find(std::string("*.zip\r\n") + kRed + "Not VALID: *.ZIP\r\n\r\n\r\n" + kYellow +
                      " Use this function"),
            std::string::npos);
  // A form feed would wipe the red message before the caller could read it.
  EXPECT_EQ(sent.find('\f'), std::string::npos);
  int message_row = 0;
  for (int row = 1; row <= 23; ++row) {
    if (door.Row(row) == "Not VALID: *.ZIP") message_row = row;
  }
  ASSERT_NE(message_row, 0);
  EXPECT_EQ(door.screen.At(message_row, 1).fg, 12);
  // One line end closes the message and two more open the instructions, which puts them three rows
  // further down.
  EXPECT_EQ(door.Row(message_row + 3),
            " Use this function as a STRING search ... enter just the letters");
}

TEST(FileNameQuery, EnterAtOnceGoesBackThroughAFreshLookup) {
  SearchDoor door;
  // F opens the query, Enter leaves it empty, and M answers the menu when it returns.
  door.Type("F\rM");
  EXPECT_EQ(
      RunSteps(door.door, Step::kSearchModeMenu, Step::kReturnToBoardMenu),
      (std::vector<Step>{Step::kSearchModeMenu, Step::kFileNameQuery, Step::kSearchModeMenu}));
  EXPECT_EQ(door.files.find_patterns(), (std::vector<std::string>{kListPattern, kListPattern}));
}

TEST(KeyWordQuery, ClearsTheScreenAndAsksWithoutTheTrailingBlank) {
  SearchDoor door;
  door.GiveColour();
  // Gives the clear something to remove; on an empty screen the row check below would prove
  // nothing.
  door.screen.Write("the menu before");
  door.Type("dos\r");
  const size_t mark = door.serial.sent().size();

  EXPECT_EQ(door.door.KeyWordQuery(), Step::kRunSearch);

  EXPECT_EQ(SentSince(door, mark), std::string("\f\r\n\r\n") + kYellow +
                                       " Press [enter] for previous menu, or\r\n" + kYellow +
                                       " Enter Key Word to search for: dos\r\n");
  for (int row = 1; row <= 23; ++row) {
    EXPECT_EQ(door.Row(row).find("menu before"), std::string::npos) << row;
  }
  EXPECT_EQ(LastRows(door, 4),
            (std::vector<std::string>{"", " Press [enter] for previous menu, or",
                                      " Enter Key Word to search for: dos", ""}));
}

TEST(KeyWordQuery, KeyWordIsUpperCasedButNeverTrimmedOrChecked) {
  struct Case {
    const char* typed;
    Step want;
    const char* search_text;
  };
  // Unlike a file name, three blanks are kept and searched for as they stand, and wildcards, dots
  // and backslashes pass. Only a to z change case: "{", the character right after "z", and the
  // byte 82h stay as they are.
  const Case cases[] = {
      {" dos ", Step::kRunSearch, " DOS "},   {"   ", Step::kRunSearch, "   "},
      {"Dos", Step::kRunSearch, "DOS"},       {"a*b.c\\ d?", Step::kRunSearch, "A*B.C\\ D?"},
      {"\x82z{", Step::kRunSearch, "\x82Z{"}, {"", Step::kSearchModeMenu, "unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "typed \"" << c.typed << "\"");
    SearchDoor door;
    door.st.SearchText = "unchanged";
    door.Type(std::string(c.typed) + "\r");
    EXPECT_EQ(door.door.KeyWordQuery(), c.want);
    EXPECT_EQ(door.st.SearchText, c.search_text);
    // LineIn is compared only when a search follows; the bare Enter row makes no claim about it.
    if (c.want == Step::kRunSearch) {
      EXPECT_EQ(door.st.LineIn, c.search_text);
    }
  }
}

TEST(KeyWordQuery, KeyWordSearchFollowsAFileNameSearch) {
  SearchDoor door;
  door.st.FileNameMode = true;  // left by the search before
  door.Type("Kdos\r");
  // Starts at the menu and not at the query, because the menu is the step that clears
  // FileNameMode.
  EXPECT_EQ(RunSteps(door.door, Step::kSearchModeMenu, Step::kRunSearch),
            (std::vector<Step>{Step::kSearchModeMenu, Step::kKeyWordQuery}));
  EXPECT_FALSE(door.st.FileNameMode);
  EXPECT_EQ(door.st.SearchText, "DOS");
}

}  // namespace
}  // namespace tarnwick
