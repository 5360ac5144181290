// The list lookup, the opening of the list with its date, the search and its report, driven
// through the door: on declared fake files, on a temporary directory and on real lists.
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/door.h"
#include "dosfs/posix_dos_files.h"
#include "fakes/ansi_colors.h"
#include "fakes/door_fixture.h"
#include "fakes/door_steps.h"
#include "fakes/env_lookup.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_input_wait.h"
#include "fakes/fake_keyboard.h"
#include "fakes/fake_serial_kit.h"
#include "fakes/temp_dir.h"
#include "search/list_search.h"
#include "search/reference_list.h"

namespace tarnwick {
namespace {

using Step = Door::Step;

// This is the path that SelectBoard's ListPath and the name "FILES.BBS" give when joined. The fake
// files are keyed by it twice, as the pattern the lookup finds and as the name the search opens,
// so it must change together with SelectBoard.
constexpr const char* kListPattern = "C:\\LISTS\\FILES.BBS";
// ReadReport looks for this run of 79 bytes to tell where the header ends, so the rule's length
// and byte are part of how the tests parse a report, not only of what they expect.
const std::string kRule(79, '\xCD');
// The prompt is 38 characters long and the one below it 41. The erase counts expected further
// down, 39 and 42, are one more than these lengths, so a change of wording moves the count as
// well.
constexpr const char* kEndOfSearch = "  End of search - [SPACE BAR] for menu";
constexpr const char* kNoMatches = "  No matches found - [SPACE BAR] for menu";

// 15 January 2005, 09:30:00, packed as DOS packs them.
constexpr uint16_t kStampDate = (2005 - 1980) << 9 | 1 << 5 | 15;
// The seconds field of a packed DOS time counts in steps of two, so a stamp can hold even seconds
// only; 0 avoids any rounding. The value is 18432 + 960 = 19392, and the header test expects it
// back as "09:30:00".
constexpr uint16_t kStampTime = 9 << 11 | 30 << 5 | 0;

// Boards are counted from 1 here, so the single board sits in Boards[1]. SelectedBoard is filled
// last because it is a copy: a later change to Boards[1] does not reach it, and tests that need
// another column set it on SelectedBoard itself.
void SelectBoard(DoorState& st, const std::string& list_file, int16_t column) {
  st.ListPath = "C:\\LISTS\\";
  st.BoardCount = 1;
  st.Boards[1].BoardName = Pad("Utilities", 40);
  st.Boards[1].BoardFile = list_file;
  st.Boards[1].BoardSysop = "Ann Example";
  st.Boards[1].BoardPhone = "555-0100";
  st.Boards[1].BoardColumn = column;
  st.SelectedBoard = st.Boards[1];
}

// What the caller was shown of one search.
struct Report {
  // Stays false when the rule was not found; the other fields are then empty too, so a test that
  // expects an empty `shown` should also check this field or `end`.
  bool has_header = false;
  std::vector<std::string> shown;  // the lines between the header and the end prompt
  std::string end;                 // the end prompt, or "" when none came
  std::string after_end;           // what followed the end prompt
};

// Reads a search's caller bytes (sent without colour).
Report ReadReport(const std::string& sent) {
  Report report;
  // The rule must be followed directly by two line ends. With colour on, codes would stand before
  // the first line and before the end prompt, and the prompt search below would miss, so coloured
  // tests compare the raw bytes instead.
  const std::string rule_end = kRule + "\r\n\r\n";
  const size_t rule = sent.find(rule_end);
  report.has_header = rule != std::string::npos;
  if (!report.has_header) return report;
  const size_t body = rule + rule_end.size();
  size_t end = std::string::npos;
  // The line end searched for with the prompt is the blank line before it, not the end of the last
  // listed line. In "PK1.ZIP\r\n\r\n  End of search..." the match is at offset 9, which leaves
  // "PK1.ZIP\r\n" as the body. With nothing listed the match falls exactly on `body`, hence >= and
  // not >.
  for (const char* prompt : {kEndOfSearch, kNoMatches}) {
    const size_t at = sent.rfind(std::string("\r\n") + prompt);
    if (at != std::string::npos && at >= body) {
      end = at;
      report.end = prompt;
    }
  }
  // Without an end prompt the lines are not collected at all, so `shown` is empty even if some
  // were sent.
  if (end == std::string::npos) return report;
  // The 2 skips the line end that was matched together with the prompt.
  report.after_end = sent.substr(end + 2 + report.end.size());
  const std::string lines = sent.substr(body, end - body);
  size_t start = 0;
  // Only text closed by a line end becomes an entry. That keeps a page prompt out of `shown` when
  // the listing was stopped at it: the prompt follows the last listed line and has no line end of
  // its own before the cut.
  for (size_t at; (at = lines.find("\r\n", start)) != std::string::npos; start = at + 2) {
    report.shown.push_back(lines.substr(start, at - start));
  }
  return report;
}

// A remote call with board 1 chosen; its list is declared on fake DOS files.
struct ListDoor : DoorFixture {
  ListDoor() {
    MakeRemote();
    SelectBoard(st, "FILES.BBS", 1);
  }
  // A list needs three declarations: the directory entry that the lookup finds, the file with its
  // stamp that is opened for the date, and the content that is searched. Tests of failures leave
  // out or break one of them. The entry is declared under the exact path, so a lookup by wildcard
  // needs its own SetEntries.
  void SetList(const std::string& content, const std::string& name = "FILES.BBS") {
    const std::string path = "C:\\LISTS\\" + name;
    DosFindEntry entry;
    entry.name = name;
    entry.attributes = kAttrArchive;
    entry.time = kStampTime;
    entry.date = kStampDate;
    files.SetEntries(path, {entry});
    files.AddFile(path, kStampTime, kStampDate);
    files.SetContent(path, content);
  }
  // Looks the list up as the search-mode menu does, then searches it; the caller answers the
  // end prompt with `keys`.
  Report Search(const std::string& query, bool file_name_mode, const std::string& keys = " ") {
    // The lookup comes first because RunSearch works on what it left in the state. The keys are
    // queued before the search starts, since RunSearch returns only after the end prompt was
    // answered, and the mark is taken after the lookup so that the report holds the search's bytes
    // alone.
    door.LookUpList();
    // An ASSERT cannot be used in a function that returns a value, so a failed lookup is recorded
    // here and the search still runs.
    EXPECT_FALSE(st.ListUnavailable);
    st.SearchText = query;
    st.FileNameMode = file_name_mode;
    serial.PushReceived(keys);
    const size_t mark = serial.sent().size();
    step = door.RunSearch();
    return ReadReport(SentSince(*this, mark));
  }
  Step step = Step::kEnded;
};

// `matched` is kept apart from `shown` because a line can count as a match and still not be shown,
// when it is no longer than the column. The column counts from 1.
struct LoopCase {
  const char* name;
  std::string content;
  int16_t column;
  const char* query;
  bool file_name_mode;
  std::vector<std::string> shown;
  bool matched;
};

// In file-name mode the query's first occurrence must start exactly at the column; in key-word
// mode it may be anywhere and in any case. A matching line is shown from the column on, if it is
// longer than the column: at column 5 "ABCDE" is counted but not shown, and "ABCDEF" gives "EF".
// An empty query is found at column 1, so at column 5 it matches nothing.
TEST(RunSearch, LineLoopThroughTheDoor) {
  const LoopCase cases[] = {
      {"column 1: the first occurrence must be the name's start",
       "PKZ204G.EXE  Zip tool\r\nMYPKZ.ZIP    Not this\r\n",
       1,
       "PK",
       true,
       {"PKZ204G.EXE  Zip tool"},
       true},
      {"column 14: an occurrence further left spoils the line",
       Pad("X PK", 13) + "PKUNZIP.EXE  a\r\n" + Pad("X", 13) + "PKZIP.EXE  b\r\n" + Pad("PK", 13) +
           "PKLITE.EXE  c\r\n" + Pad("X", 13) + "MYPK.ZIP  d\r\n",
       14,
       "PK",
       true,
       {"PKZIP.EXE  b"},
       true},
      {"lower-case names never match a file name",
       "pkzip.exe  zip\r\npkunzip.exe  unzip\r\n",
       1,
       "PK",
       true,
       {},
       false},
      {"key words match any case, shown as read",
       "pkzip.exe  zip\r\npkunzip.exe  unzip\r\n",
       1,
       "PK",
       false,
       {"pkzip.exe  zip", "pkunzip.exe  unzip"},
       true},
      {"key word inside longer words",
       "MSDOSX.ZIP  for Dos users\r\ndosbox.zip\r\nNo match here\r\nWIN.TXT  eDoS\r\n",
       1,
       "DOS",
       false,
       {"MSDOSX.ZIP  for Dos users", "dosbox.zip", "WIN.TXT  eDoS"},
       true},
      {"key word left of the column: shown from the column",
       Pad("DOS", 13) + "TOOL.ZIP  stuff\r\n",
       14,
       "DOS",
       false,
       {"TOOL.ZIP  stuff"},
       true},
      {"key word with its blanks", "A DOS B\r\nADOSB\r\n", 1, " DOS ", false, {"A DOS B"}, true},
      {"file-name match as long as the column: counted, not shown",
       "ABCDE\r\n",
       5,
       "E",
       true,
       {},
       true},
      {"key-word matches no longer than the column", "XXDOS\r\nDOS\r\n", 5, "DOS", false, {}, true},
      {"one past the column is shown", "ABCDEF\r\n", 5, "E", true, {"EF"}, true},
      {"empty query, column 1: every line of two or more",
       "A\r\nBC\r\n\r\nDEF\r\n",
       1,
       "",
       true,
       {"BC", "DEF"},
       true},
      {"empty query, larger column: nothing", "A\r\nBC\r\n\r\nDEF\r\n", 5, "", true, {}, false},
      {"only empty lines", "\r\n\r\n\n\r\r\n", 1, "", true, {}, false},
      {"empty file", "", 1, "PK", true, {}, false},
      {"bytes after Ctrl-Z are never read",
       "PK1.ZIP\r\n\x1aPK2.ZIP\r\n",
       1,
       "PK",
       true,
       {"PK1.ZIP"},
       true},
      {"Ctrl-Z inside a line", "PK1.ZIP one\x1aPK2.ZIP\r\n", 1, "PK", true, {"PK1.ZIP one"}, true},
      {"every kind of line end",
       "PK1\rPK2\nPK3\r\nPK4\n\rPK5",
       1,
       "PK",
       true,
       {"PK1", "PK2", "PK3", "PK4", "PK5"},
       true},
      {"control and high bytes pass through",
       "PK\t\xCD\x01X\r\n",
       1,
       "PK",
       true,
       {"PK\t\xCD\x01X"},
       true},
  };
  // A new door for each case keeps sent bytes, counters and flags of one search out of the next.
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    ListDoor door;
    door.st.SelectedBoard.BoardColumn = c.column;
    door.SetList(c.content);
    const Report report = door.Search(c.query, c.file_name_mode);
    EXPECT_EQ(door.step, Step::kSearchModeMenu);
    EXPECT_TRUE(report.has_header);
    EXPECT_EQ(report.shown, c.shown);
    EXPECT_EQ(report.end, c.matched ? kEndOfSearch : kNoMatches);
    // The flag is down again once the search has returned, also after a match, so the outcome has
    // to be read from the end prompt.
    EXPECT_FALSE(door.st.MatchFound);
  }
}

// Lines longer than the search's block are read again and sent in pieces; the caller and the
// local screen get what one SendLine of the whole line gives: one colour prefix, the line from
// the column, one line end.
TEST(RunSearch, LinesLongerThanTheBlockGoOutAsOneLine) {
  // A line longer than two blocks contains at least one whole block wherever it begins. The
  // running number makes the stretches differ, so a piece that is lost, sent twice or out of order
  // changes the text.
  std::string long_text;
  for (size_t i = 0; long_text.size() < 2 * ListSearch::kDefaultBlockSize + 1000; ++i) {
    long_text += "entry " + std::to_string(i) + " | ";
  }
  // Here the match stands at the column, near the start of the line, with the long text still to
  // come. In the line below the word comes after all of the text, so nothing can be known about
  // that line before its last bytes are read.
  const std::string name_line = Pad("C01", 13) + "PKZIP.EXE " + long_text;
  const std::string word_line = Pad("C02", 13) + long_text + " Modem";
  // The short lines between and after the long ones show that the search finds its place again
  // once a long line has been sent. "C04" is shorter than the column and matches neither query.
  const std::string list =
      name_line + "\r\n" + Pad("C03", 13) + "MODEM.TXT\r\n" + word_line + "\r\nC04\r\n";
  struct Case {
    const char* query;
    bool file_name_mode;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"PKZIP", true, {name_line.substr(13)}},
      {"MODEM", false, {"MODEM.TXT", word_line.substr(13)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    ListDoor door;
    // Colour is on so that a line sent in pieces would betray itself if each piece came with its
    // own colour prefix.
    door.GiveColour();
    door.st.SelectedBoard.BoardColumn = 14;
    door.SetList(list);
    door.door.LookUpList();
    door.st.SearchText = c.query;
    door.st.FileNameMode = c.file_name_mode;
    door.serial.PushReceived(" ");
    const size_t mark = door.serial.sent().size();
    EXPECT_EQ(door.door.RunSearch(), Step::kSearchModeMenu);

    std::string want = kRule + "\r\n\r\n";
    // One prefix and one line end for each whole line, however many pieces it was sent in.
    for (const std::string& line : c.shown) want += kCyan + line + "\r\n";
    want += "\r\n" + std::string(kGreen) + kEndOfSearch;
    const std::string sent = SentSince(door, mark);
    const size_t body = sent.find(kRule);
    // This has to stop the test, because substr with npos as its start would throw.
    ASSERT_NE(body, std::string::npos);
    const std::string got = sent.substr(body, want.size());
    // Checked apart from the text since the comparison below prints nothing useful; the two sizes
    // are the clue to what went wrong.
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);  // not printed: megabytes

    // Locally the last line shown fills its rows from column 1 to its end, in cyan: its last
    // row is the last one written before the (erased) end prompt.
    const std::string& last = c.shown.back();
    // The length of the line's last row on an 80-column screen. A line of 161 characters leaves 1;
    // one of 160 fills its last row, so the remainder 0 has to stand for 80.
    const size_t tail = last.size() % 80 == 0 ? 80 : last.size() % 80;
    int row = 23;
    while (row > 2 && door.Row(row).empty()) --row;
    EXPECT_EQ(door.screen.RowText(row).substr(0, tail), last.substr(last.size() - tail));
    // The row above must hold the 80 characters before the tail. This needs a last line of more
    // than one row: a new case that ends with a short line would make the start position wrap
    // round and substr throw.
    EXPECT_EQ(door.screen.RowText(row - 1), last.substr(last.size() - tail - 80, 80));
    EXPECT_EQ(door.screen.At(row, 1).fg, 11);
  }
}

TEST(RunSearch, HeaderTextsAndColours) {
  ListDoor door;
  door.GiveColour();
  door.SetList("PKZ204G.EXE  Zip tool\r\n");
  door.door.LookUpList();
  door.st.SearchText = "PK";
  door.st.FileNameMode = true;
  // A count left over from earlier output, so that the 0 expected at the end of the test shows a
  // reset and not just an untouched field.
  door.st.LineCount = 7;
  door.serial.PushReceived(" ");
  const size_t mark = door.serial.sent().size();

  EXPECT_EQ(door.door.RunSearch(), Step::kSearchModeMenu);

  const std::string y = kYellow;
  const std::string w = kWhite;
  // The comparison takes in every byte from the first line end to the erasing of the prompt. The
  // board's name goes out with its padding to 40, while the local rows below are compared without
  // trailing blanks.
  EXPECT_EQ(SentSince(door, mark),
            "\r\n\r\n" + y + " Searching for: " + w + "PK\r\n\r\n" + y + " File List from: " + w +
                Pad("Utilities", 40) + "\r\n" + y + "          SysOp: " + w + "Ann Example\r\n" +
                y + "          Phone: " + w + "555-0100\r\n" + y + "   Last Updated: " + w +
                "01-15-05\r\n\r\n" + kRed + kRule + "\r\n\r\n" + kCyan +
                "PKZ204G.EXE  Zip tool\r\n\r\n" + kGreen + kEndOfSearch + Repeat("\b \b", 39));
  EXPECT_EQ(door.st.ListDate, "01-15-05");
  EXPECT_EQ(door.st.ListTime, "09:30:00");
  EXPECT_EQ(door.files.open_handle_count(), 0u);  // the date's handle was closed

  // Local rows, from the blank line that RunSearch starts with.
  int top = 0;
  // Two line ends come before the "Searching for" row, so the block begins two rows above it. If
  // the row is not found, `top` stays 0 and the assertion below stops the test before rows are
  // read at wrong offsets.
  for (int row = 1; row <= 23; ++row) {
    if (door.Row(row) == " Searching for: PK") top = row - 2;
  }
  ASSERT_GT(top, 0);
  // These are 14 rows, numbered from 0 in the checks below: the query is on row 2, the date on 7,
  // the rule on 9, the listed line on 11, and the erased prompt leaves row 13 empty.
  EXPECT_EQ(door.Rows(top, top + 13),
            std::string("\n\n Searching for: PK\n\n") + " File List from: Utilities\n" +
                "          SysOp: Ann Example\n" + "          Phone: 555-0100\n" +
                "   Last Updated: 01-15-05\n\n" + kRule +
                "\n\nPKZ204G.EXE  Zip tool\n\n");  // prompt erased
  EXPECT_EQ(door.screen.At(top + 2, 2).fg, 14);    // " Searching for: "
  EXPECT_EQ(door.screen.At(top + 2, 17).fg, 15);   // the query
  EXPECT_EQ(door.screen.At(top + 7, 4).fg, 14);    // "Last Updated: "
  EXPECT_EQ(door.screen.At(top + 7, 18).fg, 15);   // the date
  EXPECT_EQ(door.screen.At(top + 9, 1).fg, 12);    // the rule
  EXPECT_EQ(door.screen.At(top + 9, 79).ch, 205);
  EXPECT_EQ(door.screen.At(top + 9, 80).ch, ' ');  // 79 of them, not 80
  EXPECT_EQ(door.screen.At(top + 11, 1).fg, 11);   // the matching line
  EXPECT_EQ(door.st.LineCount, 0);
}

TEST(RunSearch, EndPromptWaitsForTheSpaceBarThenIsErased) {
  struct Case {
    const char* content;
    const char* end;
    int16_t erase;
  };
  for (const Case& c :
       {Case{"PK1.ZIP\r\n", kEndOfSearch, 39}, Case{"XX.ZIP\r\n", kNoMatches, 42}}) {
    SCOPED_TRACE(c.end);
    ListDoor door;
    door.SetList(c.content);
    // Five keys that are not a space come first, among them M, Enter and Escape. They must be read
    // and dropped without an echo; received_left being 0 afterwards shows that they were taken,
    // not left for the next menu.
    const Report report = door.Search("PK", true, "xM\r\x1bq ");
    EXPECT_EQ(report.end, c.end);
    EXPECT_EQ(door.st.EraseCount, c.erase);
    EXPECT_EQ(report.after_end, Repeat("\b \b", c.erase));  // no key echoed
    EXPECT_EQ(door.serial.received_left(), 0u);
    for (int row = 1; row <= 23; ++row) {
      EXPECT_EQ(door.Row(row).find("[SPACE BAR]"), std::string::npos) << row;
    }
  }
}

TEST(RunSearch, BackToTheSearchModeMenuThroughAFreshLookup) {
  ListDoor door;
  door.SetList("PK1.ZIP\r\n");
  // F chooses the file-name search, "pk" and Enter give the query, the space answers the end
  // prompt and M leaves the search-mode menu. The query is typed in lower case and still finds
  // PK1.ZIP, so it is folded on the way in.
  door.serial.PushReceived("Fpk\r M");
  EXPECT_EQ(RunSteps(door.door, Step::kSearchModeMenu, Step::kReturnToBoardMenu),
            (std::vector<Step>{Step::kSearchModeMenu, Step::kFileNameQuery, Step::kRunSearch,
                               Step::kSearchModeMenu}));
  // The lookup runs each time the search-mode menu is entered, here before and after the search,
  // which gives the same pattern twice.
  EXPECT_EQ(door.files.find_patterns(), (std::vector<std::string>{kListPattern, kListPattern}));
  EXPECT_EQ(door.st.SearchCount, 1);  // for the session record
  EXPECT_NE(door.serial.sent().find(std::string(kEndOfSearch) + Repeat("\b \b", 39) +
                                    "\f\r\n Select search mode:"),
            std::string::npos);
}

TEST(RunSearch, StopAtAPagePromptEndsTheListing) {
  ListDoor door;
  door.caller.PageLength = 24;
  std::string list;
  for (int i = 1; i <= 30; ++i) {
    // The zero keeps the names two digits wide, from PK01.ZIP to PK30.ZIP, so all the lines are
    // equally long and the last name shown tells how many came out.
    list += "PK" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".ZIP\r\n";
  }
  door.SetList(list);
  const Report report = door.Search("PK", true, "S ");
  // The header takes ten line ends, so the 25th comes after the fifteenth line.
  ASSERT_EQ(report.shown.size(), 15u);
  EXPECT_EQ(report.shown.back(), "PK15.ZIP");
  EXPECT_EQ(report.end, kEndOfSearch);
  EXPECT_NE(door.serial.sent().find("PK15.ZIP\r\n [C]ontinue, [S]top, [N]onstop: S"),
            std::string::npos);
  EXPECT_FALSE(door.st.StopListing);
}

TEST(RunSearch, StopDuringTheHeaderDropsTheFirstLine) {
  ListDoor door;
  door.caller.PageLength = 5;  // the prompt comes at the header's sixth line end
  door.SetList("PK1.ZIP\r\nPK2.ZIP\r\n");
  // The S is given while the header is still going out, yet the header is completed: ReadReport
  // finds an end prompt only behind a rule. The prompt says that nothing matched although both
  // lines would, because the stop comes before any match is counted.
  const Report report = door.Search("PK", true, "S ");
  EXPECT_TRUE(report.shown.empty());
  EXPECT_EQ(report.end, kNoMatches);
  EXPECT_FALSE(door.st.StopListing);
}

TEST(RunSearch, StopListingSetBeforeTheSearchShowsOnlyTheHeader) {
  ListDoor door;
  door.st.StopListing = true;  // an S answered at a menu's page prompt
  door.st.NonStop = true;
  door.SetList("PK1.ZIP\r\nPK2.ZIP\r\n");
  const Report report = door.Search("PK", true);
  EXPECT_TRUE(report.has_header);
  EXPECT_TRUE(report.shown.empty());
  EXPECT_EQ(report.end, kNoMatches);
  // The search takes the flag down when it ends, so an old stop cuts off one listing and not those
  // after it.
  EXPECT_FALSE(door.st.StopListing);
  EXPECT_TRUE(door.st.NonStop);  // not the search's to clear
}

TEST(RunSearch, EmptyQueryTypedAsBlanks) {
  struct Case {
    int16_t column;
    std::vector<std::string> shown;
    const char* end;
  };
  for (const Case& c : {Case{1, {"BC", "DEF"}, kEndOfSearch}, Case{3, {}, kNoMatches}}) {
    SCOPED_TRACE(c.column);
    ListDoor door;
    door.st.SelectedBoard.BoardColumn = c.column;
    door.SetList("A\r\nBC\r\nDEF\r\n");
    // The three blanks and Enter are the query, and the last blank answers the end prompt. The
    // blanks must be trimmed to an empty query: kept as typed, they would occur in none of these
    // lines.
    door.serial.PushReceived("   \r ");
    const size_t mark = door.serial.sent().size();
    // RunSteps stops on reaching the step given last and leaves it out of its result. The mark was
    // taken before the query was typed, which does no harm, as ReadReport skips ahead to the rule.
    EXPECT_EQ(RunSteps(door.door, Step::kFileNameQuery, Step::kSearchModeMenu),
              (std::vector<Step>{Step::kFileNameQuery, Step::kRunSearch}));
    const Report report = ReadReport(SentSince(door, mark));
    EXPECT_EQ(report.shown, c.shown);
    EXPECT_EQ(report.end, c.end);
  }
}

TEST(LookUpList, WildcardNameTakesTheFirstEntryForTheRestOfTheSelection) {
  ListDoor door;
  SelectBoard(door.st, "FILES*.BBS", 1);
  DosFindEntry first;
  first.name = "FILES01.BBS";
  DosFindEntry second;
  second.name = "FILES02.BBS";
  door.files.SetEntries("C:\\LISTS\\FILES*.BBS", {first, second});
  // Declares FILES01.BBS under its full name as well, because the second lookup no longer uses the
  // wildcard.
  door.SetList("PK1.ZIP  first\r\n", "FILES01.BBS");
  door.files.AddFile("C:\\LISTS\\FILES02.BBS", kStampTime, kStampDate);
  door.files.SetContent("C:\\LISTS\\FILES02.BBS", "PK2.ZIP  second\r\n");
  door.serial.PushReceived("Fpk\r M");

  RunSteps(door.door, Step::kSearchModeMenu, Step::kReturnToBoardMenu);

  EXPECT_EQ(door.st.SelectedBoard.BoardFile, "FILES01.BBS");
  // Only the copy in SelectedBoard takes the found name; the configured board keeps its wildcard,
  // so choosing the board again can resolve it afresh.
  EXPECT_EQ(door.st.Boards[1].BoardFile, "FILES*.BBS");
  EXPECT_EQ(door.files.find_patterns(),
            (std::vector<std::string>{"C:\\LISTS\\FILES*.BBS", "C:\\LISTS\\FILES01.BBS"}));
  // One search opens the list twice, first by handle for its date and then for reading its lines.
  EXPECT_EQ(door.files.opened_names(),
            (std::vector<std::string>{"C:\\LISTS\\FILES01.BBS", "C:\\LISTS\\FILES01.BBS"}));
  const std::string& sent = door.serial.sent();
  EXPECT_NE(sent.find("\r\nPK1.ZIP  first\r\n"), std::string::npos);
  EXPECT_EQ(sent.find("PK2.ZIP"), std::string::npos);
}

TEST(LookUpList, ListInASubdirectoryIsSearchedWhereItWasFound) {
  ListDoor door;
  SelectBoard(door.st, "CPM\\FILES*.BBS", 1);
  DosFindEntry entry;
  entry.name = "FILES01.BBS";
  // A found entry carries a bare name without its directory. The lookup has to put "CPM\\" from
  // the configured name in front again, or the second lookup and the open would go to the list
  // directory.
  door.files.SetEntries("C:\\LISTS\\CPM\\FILES*.BBS", {entry});
  door.files.SetEntries("C:\\LISTS\\CPM\\FILES01.BBS", {entry});
  door.files.AddFile("C:\\LISTS\\CPM\\FILES01.BBS", kStampTime, kStampDate);
  door.files.SetContent("C:\\LISTS\\CPM\\FILES01.BBS", "PK1.ZIP  in the subdirectory\r\n");
  // A list of the same name in the list directory itself must not be taken instead.
  door.SetList("PK2.ZIP  another board's list\r\n", "FILES01.BBS");
  door.serial.PushReceived("Fpk\r M");

  EXPECT_EQ(RunSteps(door.door, Step::kSearchModeMenu, Step::kReturnToBoardMenu),
            (std::vector<Step>{Step::kSearchModeMenu, Step::kFileNameQuery, Step::kRunSearch,
                               Step::kSearchModeMenu}));
  EXPECT_EQ(door.st.SelectedBoard.BoardFile, "CPM\\FILES01.BBS");
  EXPECT_EQ(door.files.find_patterns(), (std::vector<std::string>{"C:\\LISTS\\CPM\\FILES*.BBS",
                                                                  "C:\\LISTS\\CPM\\FILES01.BBS"}));
  const std::string& sent = door.serial.sent();
  EXPECT_NE(sent.find("\r\nPK1.ZIP  in the subdirectory\r\n"), std::string::npos);
  EXPECT_EQ(sent.find("PK2.ZIP"), std::string::npos);
}

TEST(LookUpList, TakesTheReportedNameTrimmed) {
  ListDoor door;
  DosFindEntry entry;
  entry.name = "FILES.BBS";
  door.files.SetEntries(kListPattern, {entry});
  // Old records from an earlier lookup must not survive: one entry is found, so those from index 1
  // on have to come back as 40 blanks.
  for (std::string& record : door.st.DirRecords) record = "leftover";
  door.door.LookUpList();
  EXPECT_FALSE(door.st.ListUnavailable);
  EXPECT_EQ(door.st.SelectedBoard.BoardFile, "FILES.BBS");
  for (size_t i = 1; i < door.st.DirRecords.size(); ++i) {
    EXPECT_EQ(door.st.DirRecords[i], std::string(40, ' ')) << i;
  }
}

TEST(OpenList, DosFailuresEndTheCallWithTheirCode) {
  struct Case {
    const char* name;
    void (*arrange)(FakeDosFiles& files);
    int16_t file_error;
  };
  // Failures that DOS reports arrive as 256 plus the DOS error: an invalid handle, error 6, gives
  // 262 whether the date or the close fails. The critical error is passed on as its own code, 2,
  // with nothing added.
  const Case cases[] = {
      {"list gone between lookup and open", [](FakeDosFiles&) {}, 258},
      {"entry is a directory", [](FakeDosFiles& files) { files.AddDirectory(kListPattern); }, 261},
      {"date cannot be read",
       [](FakeDosFiles& files) {
         files.AddFile(kListPattern, kStampTime, kStampDate);
         files.FailWith(FakeDosFiles::Call::kGetHandleStamp, kDosInvalidHandle);
       },
       262},
      {"handle cannot be closed",
       [](FakeDosFiles& files) {
         files.AddFile(kListPattern, kStampTime, kStampDate);
         files.FailWith(FakeDosFiles::Call::kCloseHandle, kDosInvalidHandle);
       },
       262},
      {"critical error during the open",
       [](FakeDosFiles& files) {
         files.AddFile(kListPattern, kStampTime, kStampDate);
         files.RaiseDuring(FakeDosFiles::Call::kOpenHandle, 2);
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListDoor door;
    DosFindEntry entry;
    entry.name = "FILES.BBS";
    // The entry is there in every case, so the lookup succeeds and the failure falls into the
    // opening that RunSearch does.
    door.files.SetEntries(kListPattern, {entry});
    c.arrange(door.files);
    door.files.SetContent(kListPattern, "PK1.ZIP\r\n");
    door.door.LookUpList();
    door.st.SearchText = "PK";
    door.st.FileNameMode = true;
    const size_t mark = door.serial.sent().size();

    EXPECT_EQ(RunSteps(door.door, Step::kRunSearch, Step::kEnded),
              (std::vector<Step>{Step::kRunSearch, Step::kFatalStartupExit, Step::kLeaveDoor}));
    EXPECT_EQ(door.st.FileError, c.file_error);
    // The caller sees line ends and the lines of the common exit, nothing of the search.
    EXPECT_EQ(SentSince(door, mark), "\r\n\r\n\r\n  Returning to main menu.\r\n\r\n");
    EXPECT_EQ(door.serial.close_count(), 1);
    // The local screen is checked relative to this row, as the rows above it vary. The failure
    // line, three rows up, and the code, two rows down, are shown locally but are absent from the
    // bytes sent to the caller.
    int returning = 0;
    for (int row = 1; row <= 23; ++row) {
      if (door.Row(row) == "  Returning to main menu.") returning = row;
    }
    ASSERT_GT(returning, 4);
    EXPECT_EQ(door.Row(returning - 4), "");
    EXPECT_NE(door.Row(returning - 3), "");  // the failure line
    EXPECT_EQ(door.Row(returning - 2), "");
    EXPECT_EQ(door.Row(returning + 2), " " + std::to_string(c.file_error));
    EXPECT_EQ(door.screen.CursorRow(), returning + 3);  // the code is the last local line
  }
}

TEST(OpenList, ChannelOpenFailureGoesBackToTheBoardMenuWithoutPause) {
  ListDoor door;
  door.GiveColour();
  door.SetList("PK1.ZIP\r\n");
  // The open for the date still works; only the second open, for reading, fails. That one is
  // treated as a list that is unavailable and not as a fatal error, so FileError stays 0 and the
  // call goes on at the board menu.
  door.files.FailWith(FakeDosFiles::Call::kOpenForReading, kDosAccessDenied);
  door.door.LookUpList();
  door.st.SearchText = "PK";
  door.st.FileNameMode = true;
  door.serial.SetOnFlush([&door] { door.serial.PushReceived("0\r"); });
  const size_t mark = door.serial.sent().size();
  const double start = door.clock.SteadySeconds();

  EXPECT_EQ(RunSteps(door.door, Step::kRunSearch, Step::kLeaveDoor),
            (std::vector<Step>{Step::kRunSearch, Step::kReturnToBoardMenu}));
  EXPECT_EQ(door.st.FileError, 0);
  EXPECT_EQ(door.st.SearchCount, 0);  // no search ran
  EXPECT_EQ(door.files.open_handle_count(), 0u);
  const std::string sent = SentSince(door, mark);
  // rfind with position 0 can match at the very start only, so this tests a prefix; what the board
  // menu sends after it is left open.
  EXPECT_EQ(
      sent.rfind(std::string("\r\n") + kYellow + " Unable to find the list you selected.\r\n" +
                     kYellow + " Please leave a note for the SYSOP.\r\n\r\n\f",
                 0),
      0u);
  EXPECT_EQ(sent.find("Searching for"), std::string::npos);
  // The fake clock has not moved, so the message was not followed by a timed wait.
  EXPECT_EQ(door.clock.SteadySeconds(), start);
  EXPECT_EQ(door.notes, std::vector<std::string>{
                            "board \"Utilities\": list C:\\LISTS\\FILES.BBS is unavailable: "
                            "C:\\LISTS\\FILES.BBS: DOS error 5"});
}

// The board's name and the list's name are the configuration's CP437 bytes: the note shows
// them as their characters in UTF-8, as the session record shows a caller's name.
TEST(OpenList, TheUnavailableNoteShowsTheNamesAsTheirCharacters) {
  ListDoor door;
  // In CP437 the byte 82 is é, 81 is ü and 9A is Ü. A hex escape in a C++ string runs on over any
  // hex digits after it, so the character behind each one must not be a digit or a letter from A
  // to F.
  door.st.SelectedBoard.BoardName = Pad("Caf\x82 M\x81sik", 40);
  door.st.SelectedBoard.BoardFile = "M\x9ASIK.BBS";
  door.door.LookUpList();
  EXPECT_TRUE(door.st.ListUnavailable);
  ASSERT_EQ(door.notes.size(), 1u);
  EXPECT_EQ(
      door.notes[0].rfind("board \"Café Müsik\": list C:\\LISTS\\MÜSIK.BBS is unavailable: ", 0),
      0u)
      << door.notes[0];
}

// A remote call like DoorFixture's, on the host's files through the DOS file services.
struct HostFilesDoor {
  // Members are initialised in the order of their declaration, and `platform`, `door` and `st`
  // each refer to members before them, so the declarations below must keep their order. The
  // environment is still empty when `files` is made; tests enter the drive's directory later, and
  // it is looked up when needed.
  HostFilesDoor()
      : files(LookUpIn(env)),
        platform{screen, console, keyboard,      serial,          clock,
                 files,  wait,    LookUpIn(env), [] { return 0; }},
        door(platform),
        st(door.st) {
    wait.SetLimit(0);
    wait.SetClock(&clock);
    CallerRecordEditor::Of(st).DataBits = 8;
    CallerRecordEditor::Of(st).PortText = "REMOTE";
    env["WCPORTID"] = "1";
    env["WCIRQID"] = "4";
    door.OpenLink();
  }

  Report Search(const std::string& query, bool file_name_mode) {
    door.LookUpList();
    EXPECT_FALSE(st.ListUnavailable);
    st.SearchText = query;
    st.FileNameMode = file_name_mode;
    serial.PushReceived(" ");
    const size_t mark = serial.sent().size();
    EXPECT_EQ(door.RunSearch(), Step::kSearchModeMenu);
    return ReadReport(serial.sent().substr(mark));
  }

  std::map<std::string, std::string> env;
  ScreenModel screen;
  NullConsole console;
  FakeKeyboard keyboard;
  FakeSerialKit serial;
  FakeClock clock;
  PosixDosFiles files;
  FakeInputWait wait;
  Platform platform;
  Door door;
  DoorState& st;
};

TEST(RunSearchOnHostFiles, DateComesFromTheModificationTime) {
  TempDir dir;
  dir.MakeDir("LISTS");
  dir.MakeFile("LISTS/FILES.BBS", "PK1.ZIP\r\n");
  // DOS stamps hold local time, so the modification time is set from a local time too; a UTC value
  // would make the test depend on the machine's time zone.
  ASSERT_TRUE(dir.SetMtime("LISTS/FILES.BBS", LocalTime(2005, 1, 15, 9, 30, 0)));
  HostFilesDoor door;
  door.env["TARNWICK_DRIVE_C"] = dir.path();
  SelectBoard(door.st, "FILES.BBS", 1);
  const Report report = door.Search("PK", true);
  EXPECT_EQ(door.st.ListDate, "01-15-05");
  EXPECT_EQ(door.st.ListTime, "09:30:00");
  EXPECT_NE(door.serial.sent().find("   Last Updated: 01-15-05\r\n"), std::string::npos);
  EXPECT_EQ(report.shown, std::vector<std::string>{"PK1.ZIP"});
}

TEST(RunSearchOnHostFiles, SubdirectoryAsListIsFoundButCannotBeOpened) {
  TempDir dir;
  dir.MakeDir("LISTS/FILES.BBS");
  HostFilesDoor door;
  door.env["TARNWICK_DRIVE_C"] = dir.path();
  SelectBoard(door.st, "FILES.BBS", 1);
  door.serial.PushReceived("Fpk\r");
  const size_t mark = door.serial.sent().size();

  EXPECT_EQ(RunSteps(door.door, Step::kSearchModeMenu, Step::kEnded),
            (std::vector<Step>{Step::kSearchModeMenu, Step::kFileNameQuery, Step::kRunSearch,
                               Step::kFatalStartupExit, Step::kLeaveDoor}));
  EXPECT_FALSE(door.st.ListUnavailable);
  EXPECT_EQ(door.st.SelectedBoard.BoardFile, "FILES.BBS");
  EXPECT_EQ(door.st.FileError, 261);
  const std::string sent = door.serial.sent().substr(mark);
  // The echoed query and its line end, followed by the same bytes that the fake files' failure
  // cases expect. Only the end is compared, since the menu and the query prompt come before it.
  const std::string tail = "pk\r\n\r\n\r\n\r\n  Returning to main menu.\r\n\r\n";
  ASSERT_GE(sent.size(), tail.size());
  EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
}

TEST(RunSearchOnHostFiles, ListInASubdirectoryOfTheListDirectory) {
  TempDir dir;
  dir.MakeDir("LISTS/CPM");
  dir.MakeFile("LISTS/CPM/FILES.BBS", "PK1.ZIP  found\r\n");
  HostFilesDoor door;
  door.env["TARNWICK_DRIVE_C"] = dir.path();
  // The configured name is in lower case with a forward slash, while the host's names are in upper
  // case. The lookup keeps the directory part as configured and replaces the file's name by the
  // one found, which gives "cpm/FILES.BBS".
  SelectBoard(door.st, "cpm/files.bbs", 1);
  const Report report = door.Search("PK", true);
  EXPECT_EQ(door.st.FileError, 0);
  EXPECT_EQ(door.st.SelectedBoard.BoardFile, "cpm/FILES.BBS");
  EXPECT_EQ(report.shown, std::vector<std::string>{"PK1.ZIP  found"});
}

// A file that cannot be opened gives an empty string, which the test below uses to see whether the
// corpus is there. Binary mode keeps line ends and control bytes as they are.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RunSearchOnHostFiles, RealListsShowWhatTheLineRulesGive) {
  const std::string lists = std::string(TARNWICK_SHARED_DATA) + "/real/lists";
  if (ReadWhole(lists + "/FILES01.BBS").empty()) {
    GTEST_SKIP() << "real corpus ../shared/data not present";
  }
  // The fixed count backs up the comparison with ReferenceList: a mistake shared by the search and
  // the reference would still change the number of lines.
  struct Case {
    const char* file;
    int16_t column;
    const char* query;
    bool file_name_mode;
    size_t want_shown;
  };
  const Case cases[] = {
      {"FILES01.BBS", 1, "CHX", true, 2},
      {"FILES01.BBS", 1, "KWIKFONT", true, 1},  // a line far longer than the screen
      {"FILES01.BBS", 14, "CP/M", false, 21},
      {"FILES02.BBS", 1, "4DECOMP", true, 0},  // its names are lower case
      {"FILES02.BBS", 1, "4DOS", false, 24},
      {"CPMUG.DIR", 10, "COPY", true, 10},
      {"CPMUG.DIR", 10, "TREK", false, 19},  // one of them holds NUL bytes
      {"CPMNOV01.LST", 1, "MODEM", false, 137},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " " << c.query);
    const std::string content = ReadWhole(lists + "/" + c.file);
    ReferenceList reference(content, c.query, c.file_name_mode, c.column);
    std::vector<std::string> want;
    for (std::string line; reference.NextMatch(line);) {
      // The reference yields whole matching lines, so the column rule is applied here: at column
      // 14 a line needs at least 15 characters, and it is shown from its 14th.
      if (static_cast<size_t>(c.column) < line.size()) {
        want.push_back(line.substr(c.column - 1));
      }
    }

    HostFilesDoor door;
    door.env["TARNWICK_DRIVE_C"] = lists;
    // With a page length of 0 no page prompt interrupts the longer listings, so the one queued
    // space is left for the end prompt.
    CallerRecordEditor::Of(door.st).PageLength = 0;
    SelectBoard(door.st, c.file, c.column);
    // Set after SelectBoard, which would put "C:\\LISTS\\" back; drive C is the corpus directory
    // itself here.
    door.st.ListPath = "C:\\";
    const Report report = door.Search(c.query, c.file_name_mode);
    EXPECT_EQ(report.shown.size(), c.want_shown);
    EXPECT_EQ(report.shown, want);
    // This takes "nothing shown" to mean "nothing matched". A new case whose matches are all too
    // short for its column would end with the other prompt.
    EXPECT_EQ(report.end, want.empty() ? kNoMatches : kEndOfSearch);
  }
}

}  // namespace
}  // namespace tarnwick
