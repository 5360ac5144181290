// The demo board as ./run-demo starts it: the built door in demo/, drive C: standing for
// demo/, a local call at the console.
#include <gtest/gtest.h>

#include <string>

#include "e2e/child_process.h"
#include "e2e/door_process.h"

namespace tarnwick {
namespace {

const std::string kDemoDir = std::string(TARNWICK_SOURCE_DIR) + "/demo";

DoorProcess::Options DemoOptions() {
  DoorProcess::Options options;
  options.dir = kDemoDir;
  options.env = {"TARNWICK_DRIVE_C=" + kDemoDir, "WCPORTID=0", "WCIRQID=0"};
  options.console = true;
  return options;
}

// Waits until the console shows `text`. Screen rows come with their trailing blanks removed,
// so prompts that end in a blank are waited for without it. Polls the screen rather than
// waiting for a change, so output that lands just before the wait is not missed.
bool WaitForText(DoorProcess& door, const std::string& text, double timeout_seconds = 10) {
  return WaitUntil([&] { return door.ScreenText().find(text) != std::string::npos; },
                   timeout_seconds);
}

bool ScreenHasRow(DoorProcess& door, const std::string& row_text) {
  for (int row = 1; row <= 25; ++row) {
    if (door.ScreenRow(row) == row_text) return true;
  }
  return false;
}

// Leaves from the board menu with 0 and checks the way out.
void LeaveFromBoardMenu(DoorProcess& door) {
  door.TypeAtConsole("0\r");
  EXPECT_EQ(door.WaitExit(10), 0);
  EXPECT_NE(door.ScreenText().find("  Returning to main menu."), std::string::npos)
      << door.ScreenText();
}

// The quick start's own command: ./run-demo, building into this test's build tree (already
// built, so only checked) and starting the door on the demo board at this "terminal".
TEST(DemoBoard, RunDemoOpensOnTheBoardMenuWithItsSixBoardsAndALocalStatusBar) {
  const std::string binary = TARNWICK_BIN;
  DoorProcess::Options options;
  options.dir = TARNWICK_SOURCE_DIR;
  options.program = std::string(TARNWICK_SOURCE_DIR) + "/run-demo";
  options.env = {"TARNWICK_BUILD_DIR=" + binary.substr(0, binary.rfind('/'))};
  DoorProcess door(options);
  ASSERT_TRUE(WaitForText(door, " Your choice:", 300)) << door.ScreenText();
  const char* kBoardRows[] = {
      "            [ 1] - Utilities and Archivers                  (902) 555-0141",
      "            [ 2] - Communications, Terminals and Doors      (902) 555-0142",
      "            [ 3] - Games Library, Catalogue by Volume       (902) 555-0157",
      "            [ 4] - Programming Languages                    (902) 555-0141",
      "            [ 5] - BFDS File Echo - search by Key Word      (902) 555-0168",
      "            [ 6] - Graphics and Desktop Publishing          (902) 555-0157",
      "            [ 0] - Return to The Harbour Light BBS",
  };
  for (const char* row : kBoardRows) {
    EXPECT_TRUE(ScreenHasRow(door, row)) << row << "\n" << door.ScreenText();
  }
  EXPECT_NE(door.ScreenRow(24).find("LOCAL MODE entered at "), std::string::npos)
      << door.ScreenRow(24);
  EXPECT_NE(door.ScreenRow(25).find("Marigold Voss authorized until "), std::string::npos)
      << door.ScreenRow(25);
  EXPECT_NE(door.ScreenRow(25).find("Security:  100"), std::string::npos) << door.ScreenRow(25);
  LeaveFromBoardMenu(door);
}

// One search on each demo board: its list is found (a wildcard name for board 6), and the
// matching line is shown from the board's column.
TEST(DemoBoard, EveryBoardFindsAFileInItsList) {
  struct Case {
    const char* board;
    char mode;          // 'F' file name, 'K' key word
    const char* typed;  // what the caller types
    const char* query;  // the query the search shows
    const char* shown;  // a row of the result, exactly
  };
  const Case kCases[] = {
      {"1", 'F', "zaparc21.zip", "ZAPARC21",
       "ZAPARC21.ZIP ZapArc v2.1 - fast LZH-style archiver with self-extracting stub"},
      {"2", 'F', "fosdrv51", "FOSDRV51",
       "FOSDRV51.ZIP    41802  09-08-93  FosDrv 5.1 - FOSSIL driver for 8250 and 16550"},
      // Names at column 10: the item number in front is not shown.
      {"3", 'F', "tetrix", "TETRIX",
       "TETRIX.ZIP       40k   Tetrix - falling blocks, high score table"},
      {"4", 'F', "qbdoor.zip", "QBDOOR",
       "QBDOOR.ZIP      61440 08-02-94 [47] QuickBASIC door kit: drop files, FOSSIL"},
      // Lower-case names: found by key word.
      {"5", 'K', "qwk", "QWK", "numqwk11.zip  12/15/2010 08:18 PM  17297 Bytes"},
      {"6", 'F', "fractal", "FRACTAL",
       "FRACTAL5.ZIP  Fractal Explorer 5 - Mandelbrot and Julia sets, zoom"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("board ") + c.board);
    DoorProcess door(DemoOptions());
    ASSERT_TRUE(WaitForText(door, " Your choice:")) << door.ScreenText();
    door.TypeAtConsole(std::string(c.board) + "\r");
    ASSERT_TRUE(WaitForText(door, " Select search mode:")) << door.ScreenText();
    if (c.mode == 'F') {
      door.TypeAtConsole("F");
      ASSERT_TRUE(WaitForText(door, " enter the PARTIAL FILENAME to search for:"))
          << door.ScreenText();
    } else {
      door.TypeAtConsole("K");
      ASSERT_TRUE(WaitForText(door, " Enter Key Word to search for:")) << door.ScreenText();
    }
    door.TypeAtConsole(std::string(c.typed) + "\r");
    ASSERT_TRUE(WaitForText(door, "End of search - [SPACE BAR] for menu")) << door.ScreenText();
    EXPECT_NE(door.ScreenText().find(std::string(" Searching for: ") + c.query), std::string::npos)
        << door.ScreenText();
    EXPECT_TRUE(ScreenHasRow(door, c.shown)) << c.shown << "\n" << door.ScreenText();

    door.TypeAtConsole(" ");
    ASSERT_TRUE(WaitUntil(
        [&] {
          std::string screen = door.ScreenText();
          return screen.find(" Select search mode:") != std::string::npos &&
                 screen.find("End of search") == std::string::npos;
        },
        10))
        << door.ScreenText();
    door.TypeAtConsole("M");
    ASSERT_TRUE(WaitForText(door, " Which board's file list would you like to search:"))
        << door.ScreenText();
    ASSERT_TRUE(WaitForText(door, " Your choice:")) << door.ScreenText();
    LeaveFromBoardMenu(door);
  }
}

// The demo's copy of FILES02.BBS is the real file, unchanged, as its licence note says.
TEST(DemoBoard, CarriesFiles02ByteForByte) {
  const std::string original = std::string(TARNWICK_SHARED_DATA) + "/real/lists/FILES02.BBS";
  std::string expected = ReadFile(original);
  if (expected.empty()) GTEST_SKIP() << "real corpus ../shared/data not present";
  EXPECT_TRUE(ReadFile(kDemoDir + "/lists/FILES02.BBS") == expected);
}

}  // namespace
}  // namespace tarnwick
