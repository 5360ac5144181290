// The welcome screen of a local call greets the caller by first name, in the caller's colours.
#include <gtest/gtest.h>

#include "e2e/door_process.h"
#include "fakes/door_files.h"

namespace tarnwick {
namespace {

TEST(WelcomeE2E, GreetsByFirstNameInTheCallersColours) {
  struct Case {
    const char* graphics;
    int greeting_colour;  // " Welcome, ..." (cyan with colour)
    int name_colour;      // "Tarnwick" (white with colour)
  };
  const Case cases[] = {{"GR", 11, 15}, {"COLOR", 11, 15}, {"MONO", 7, 7}, {"gr", 7, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.graphics);
    TempDir dir;
    dir.MakeFile("TARNWICK.CFG", "BBSNAME=Test Board\r\nLISTPATH=C:\\LISTS\r\n");
    DoorSysLines lines;
    lines.caller = "Grace Brewster Hopper";
    lines.graphics = c.graphics;
    dir.MakeFile("DOOR.SYS", DoorSys(lines));
    DoorProcess door({dir.path(), {"WCPORTID=0", "WCIRQID=0"}});
    ASSERT_TRUE(door.WaitForScreen(" Your choice: "));
    // The welcome lines are the first lines after the cleared screen; find their row.
    int row = 1;
    while (row <= 25 && door.ScreenRow(row).rfind(" Welcome, ", 0) != 0) ++row;
    ASSERT_LE(row, 25) << door.ScreenText();
    EXPECT_EQ(door.ScreenRow(row), " Welcome, Grace, to Tarnwick");
    EXPECT_EQ(door.ScreenRow(row + 1), " Version 4.02 - file-list search door for Linux");
    EXPECT_EQ(door.ScreenRow(row + 2), "");
    EXPECT_EQ(door.ScreenRow(row + 3), " Tarnwick serial kit for Linux (termios)");
    EXPECT_EQ(door.ScreenRow(row + 4), "");
    EXPECT_EQ(door.ForegroundAt(row, 2), c.greeting_colour);
    EXPECT_EQ(door.ForegroundAt(row, 21), c.name_colour);
    EXPECT_EQ(door.BackgroundAt(row, 21), 0);
    EXPECT_EQ(door.ForegroundAt(row + 1, 2), c.greeting_colour);
    door.TypeAtConsole("0\r");
    EXPECT_EQ(door.WaitExit(), 0);
  }
}

}  // namespace
}  // namespace tarnwick
