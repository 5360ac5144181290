// Whole pages on the caller's own window: a caller's terminal of 25 rows that answers as a real
// terminal does (libvterm) pages a long search with TARNWICK_PAGE_LENGTH=window and no NAWS, so
// the rows come from the terminal's own report; every entry of the result is on the screen when
// a prompt asks. With auto, the terminal's answers also say whether a form feed clears it: one
// of today gets ESC [H ESC [2J for it, one that clears gets the form feed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/door_process.h"
#include "e2e/test_board_call.h"
#include "fakes/door_files.h"
#include "fakes/temp_dir.h"
#include "line/cp437_unicode.h"
#include "line/terminal_probe.h"

namespace tarnwick {
namespace {

const std::string kPagePrompt = " [C]ontinue, [S]top, [N]onstop: ";
const std::string kEndPrompt = "End of search - [SPACE BAR] for menu";
constexpr int kEntries = 120;

std::string Entry(int i) { return "MODEM" + std::to_string(100 + i) + ".ZIP"; }

// The entries on any of the screens.
std::set<std::string> EntriesSeen(const std::vector<std::vector<std::string>>& screens) {
  std::set<std::string> seen;
  for (const auto& screen : screens) {
    for (const std::string& row : screen) {
      for (int i = 0; i < kEntries; ++i) {
        if (row.find(Entry(i)) != std::string::npos) seen.insert(Entry(i));
      }
    }
  }
  return seen;
}

class WindowPagingE2E : public ::testing::Test {
 protected:
  void Start(const std::string& charset, const CallerTerminal::Options& terminal) {
    dir_.MakeFile("TARNWICK.CFG",
                  "BBSNAME=Byte Board\r\nLISTPATH=C:\\LISTS\r\n"
                  "BOARDNAME=Utilities\r\nBOARDFILE=FILES.BBS\r\n");
    DoorSysLines lines;
    lines.port = "COM1:";
    lines.page_length = "10";  // the window's, not this, must page
    dir_.MakeFile("DOOR.SYS", DoorSys(lines));
    dir_.MakeDir("lists");
    std::string list;
    for (int i = 0; i < kEntries; ++i)
      list += Entry(i) + "  a modem tool, number " + std::to_string(i) + "\r\n";
    dir_.MakeFile("lists/FILES.BBS", list);
    DoorProcess::Options options{dir_.path(),
                                 {"TARNWICK_DRIVE_C=" + dir_.path(), "WCPORTID=1", "WCIRQID=4",
                                  "TARNWICK_PAGE_LENGTH=window", "TARNWICK_CHARSET=" + charset},
                                 /*console=*/true,
                                 /*line=*/true};
    options.caller_terminal = true;
    options.terminal = terminal;
    door_ = std::make_unique<DoorProcess>(options);
  }

  // The key-word search for MODEM, C at every page prompt; the caller's screen at each prompt
  // and at the end of the search.
  std::vector<std::vector<std::string>> PageThroughTheSearch() {
    std::vector<std::vector<std::string>> screens;
    EXPECT_TRUE(door_->WaitForCaller(" Your choice: "));
    EXPECT_TRUE(door_->WaitUntilWaitingForInput(DoorProcess::Input::kLine));
    first_screen_ = door_->CallerScreen();
    EXPECT_TRUE(door_->SendFromCaller("1\r"));
    EXPECT_TRUE(door_->WaitForCaller("Select search mode"));
    EXPECT_TRUE(door_->SendFromCaller("k"));
    EXPECT_TRUE(door_->WaitForCaller("Key Word to search for: "));
    EXPECT_TRUE(door_->SendFromCaller("modem\r"));
    for (int prompt = 1; prompt <= kEntries; ++prompt) {
      EXPECT_TRUE(WaitUntil(
          [&] {
            const std::string bytes = door_->CallerBytes();
            return Count(bytes, kPagePrompt) >= prompt ||
                   bytes.find(kEndPrompt) != std::string::npos;
          },
          20));
      EXPECT_TRUE(door_->WaitUntilWaitingForInput(DoorProcess::Input::kLine));
      screens.push_back(door_->CallerScreen());
      if (door_->CallerBytes().find(kEndPrompt) != std::string::npos) break;
      // The prompt is on the window's last row; after the first page every row above it is an
      // entry of this page.
      const std::vector<std::string>& screen = screens.back();
      EXPECT_EQ(screen[24].rfind(" [C]ontinue, [S]top, [N]onstop:", 0), 0u)
          << door_->CallerScreenText();
      for (int row = 0; row < 24 && prompt > 1; ++row) {
        EXPECT_EQ(screen[static_cast<size_t>(row)].rfind("MODEM", 0), 0u)
            << "row " << row + 1 << ":\n"
            << door_->CallerScreenText();
      }
      EXPECT_TRUE(door_->SendFromCaller("c"));
    }
    return screens;
  }

  // The whole call: the search paged through (every entry seen at a prompt) and out. The
  // screens at the prompts.
  std::vector<std::vector<std::string>> PagedCall(const std::string& charset,
                                                  const CallerTerminal::Options& terminal) {
    Start(charset, terminal);
    const auto screens = PageThroughTheSearch();
    EXPECT_EQ(EntriesSeen(screens).size(), static_cast<size_t>(kEntries));
    Leave();
    return screens;
  }

  void Leave() {
    EXPECT_TRUE(door_->SendFromCaller(" "));
    EXPECT_TRUE(door_->WaitForCaller("Select search mode", 10, 2));
    EXPECT_TRUE(door_->SendFromCaller("m"));
    EXPECT_TRUE(door_->WaitForCaller(" Your choice: ", 10, 2));
    EXPECT_TRUE(door_->SendFromCaller("0\r"));
    EXPECT_EQ(door_->WaitExit(20), 0);
  }

  TempDir dir_;
  std::unique_ptr<DoorProcess> door_;
  std::vector<std::string> first_screen_;  // the board menu
};

// A CP437 caller (cp437, no NAWS): the rows from the terminal's report, 24 lines a page.
TEST_F(WindowPagingE2E, TheTerminalsOwnReportSetsThePage) {
  const auto screens = PagedCall("cp437", {25, 80, /*cp437=*/true, /*clears_on_form_feed=*/true});
  if (const char* show = getenv("TARNWICK_SHOW_SCREENS");
      show != nullptr && *show && screens.size() > 1) {
    std::printf("the caller's 25 rows at the second prompt:\n");
    for (const std::string& row : screens[1]) std::printf("|%s\n", row.c_str());
  }
  const std::string bytes = door_->CallerBytes();
  // The probe asked for the window alone and left the form feed alone.
  EXPECT_EQ(bytes.find("\x1b[2;2H"), std::string::npos);
  EXPECT_EQ(bytes.find(kAnsiClearScreen), std::string::npos);
  EXPECT_NE(bytes.find('\f'), std::string::npos);
}

// auto and window in one round trip, on a terminal of today: UTF-8, every form feed as
// ESC [H ESC [2J, so the board menu is cleared away before the search and nothing of the probe
// is left.
TEST_F(WindowPagingE2E, AutoOnATerminalOfTodayClearsWithTheSequence) {
  const auto screens = PagedCall("auto", {25, 80, /*cp437=*/false, /*clears_on_form_feed=*/false});
  for (const auto& screen : screens) {
    for (const std::string& row : screen) {
      EXPECT_EQ(row.find("Your choice"), std::string::npos) << "the board menu is still there";
    }
  }
  // The first screen is the welcome at the top of a clean screen: nothing of the probe is left.
  ASSERT_FALSE(first_screen_.empty());
  EXPECT_NE(first_screen_[0].find(" Welcome, Ada, to "), std::string::npos) << first_screen_[0];
  const std::string bytes = door_->CallerBytes();
  const std::string request = TerminalProbe(true, true).Request();
  ASSERT_EQ(bytes.rfind(request, 0), 0u);
  EXPECT_EQ(bytes.find('\f', request.size()), std::string::npos)
      << "a form feed went to a terminal that does not clear on it";
  EXPECT_NE(bytes.find(kAnsiClearScreen), std::string::npos);
}

// auto on a terminal for boards, which clears on a form feed: it keeps getting the form feed.
TEST_F(WindowPagingE2E, AutoOnATerminalThatClearsKeepsTheFormFeed) {
  PagedCall("auto", {25, 80, /*cp437=*/true, /*clears_on_form_feed=*/true});
  const std::string bytes = door_->CallerBytes();
  EXPECT_EQ(bytes.find(kAnsiClearScreen), std::string::npos);
  EXPECT_GT(Count(bytes, "\f"), 2);
}

}  // namespace
}  // namespace tarnwick
