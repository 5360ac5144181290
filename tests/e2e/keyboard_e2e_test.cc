// The sysop at the console of a local call: typed and edited lines reach the door, and the
// terminal is given back in its original mode however the door ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "e2e/door_process.h"
#include "fakes/door_files.h"

namespace tarnwick {
namespace {

bool SameModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag;
}

class KeyboardE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(dir_.Host("lists").c_str(), 0755);
    dir_.MakeFile("lists/FILES.BBS", "PKZ204G.EXE  The archiver\r\n");
    dir_.MakeFile("TARNWICK.CFG",
                  "BBSNAME=Test Board\r\nLISTPATH=C:\\LISTS\r\n"
                  "BOARDNAME=First\r\nBOARDFILE=FILES.BBS\r\n"
                  "BOARDNAME=Second\r\n");
    DoorSysLines lines;
    lines.caller = "Grace Hopper";
    dir_.MakeFile("DOOR.SYS", DoorSys(lines));
    door_ = std::make_unique<DoorProcess>(DoorProcess::Options{
        dir_.path(), {"TARNWICK_DRIVE_C=" + dir_.path(), "WCPORTID=0", "WCIRQID=0"}});
    ASSERT_TRUE(door_->WaitForScreen(" Your choice: ")) << door_->ScreenText();
  }

  TempDir dir_;
  std::unique_ptr<DoorProcess> door_;
};

TEST_F(KeyboardE2E, EditedLineChoosesTheBoardAndExitRestoresTheTerminal) {
  EXPECT_NE(door_->ScreenText().find(" Welcome, Grace, to Tarnwick"), std::string::npos);
  // "2", erased, then "1": board 1 (board 2 has no list and would show the menu again).
  door_->TypeAtConsole("2");
  door_->TypeAtConsole("\x7f");
  door_->TypeAtConsole("1\r");
  ASSERT_TRUE(door_->WaitForScreen(" Select search mode:")) << door_->ScreenText();
  // A cursor key is ignored by the hot-key menu; m goes back.
  door_->TypeAtConsole("\x1b[A");
  door_->TypeAtConsole("m");
  ASSERT_TRUE(door_->WaitForScreen(" Which board's file list would you like to search:"));
  door_->TypeAtConsole("\r");
  ASSERT_EQ(door_->WaitExit(), 0);
  EXPECT_TRUE(SameModes(door_->ConsoleTermios(), door_->OriginalConsoleTermios()));
  // The cursor was left below the door's screen, and no alternate screen was used.
  EXPECT_EQ(door_->ConsoleBytes().find("\x1b[?1049h"), std::string::npos);
}

TEST_F(KeyboardE2E, TerminationBySignalRestoresTheTerminal) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    if (!door_) SetUp();
    door_->Signal(sig);
    ASSERT_EQ(door_->WaitExit(), 0);
    EXPECT_TRUE(SameModes(door_->ConsoleTermios(), door_->OriginalConsoleTermios()));
    EXPECT_NE(door_->ScreenText().find("  Returning to main menu."), std::string::npos);
    door_.reset();
  }
}

}  // namespace
}  // namespace tarnwick
