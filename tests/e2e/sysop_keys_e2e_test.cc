// The sysop's keys at the console of a remote call, the caller on a line of their own: Alt-H
// hangs up, Up and Down give and take minutes, Alt-C opens a chat both screens show.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vterm.h>

#include <ctime>
#include <memory>
#include <string>

#include "e2e/child_process.h"
#include "e2e/door_process.h"
#include "fakes/door_files.h"

namespace tarnwick {
namespace {

constexpr const char* kAltH = "\x1bh";
constexpr const char* kAltC =
    "\x1b"
    "c";
constexpr const char* kUp = "\x1b[A";
constexpr const char* kDown = "\x1b[B";

// The caller's terminal: what the caller's bytes show on an 80 x 25 screen.
std::string CallerScreen(const std::string& bytes) {
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, bytes.data(), bytes.size());
  std::string text;
  for (int row = 0; row < 25; ++row) {
    std::string line;
    for (int col = 0; col < 80; ++col) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
      line += cell.chars[0] ? static_cast<char>(cell.chars[0]) : ' ';
    }
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "\n";
  }
  vterm_free(vt);
  return text;
}

class SysopKeysE2E : public ::testing::Test {
 protected:
  SysopKeysE2E() {
    dir_.MakeFile("TARNWICK.CFG",
                  "BBSNAME=Test Board\r\nLISTPATH=C:\\LISTS\r\nBOARDNAME=Utilities\r\n"
                  "BOARDFILE=FILES.BBS\r\n");
    dir_.MakeDir("lists");
    dir_.MakeFile("lists/files.bbs", "ZIP.EXE  a zip\r\n");
    // The door's session records go to a log the test reads.
    dir_.MakeFile("door.sh", "#!/bin/sh\nexec '" + std::string(TARNWICK_BIN) + "' --log '" +
                                 dir_.Host("door.log") + "' \"$@\"\n");
    chmod(dir_.Host("door.sh").c_str(), 0755);
  }

  void Start(const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> env = {"TARNWICK_DRIVE_C=" + dir_.path(), "WCPORTID=1", "WCIRQID=4"};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    DoorProcess::Options options{dir_.path(), env, /*console=*/true, /*line=*/true};
    options.program = dir_.Host("door.sh");
    options.cols = 80;
    door_ = std::make_unique<DoorProcess>(options);
    ASSERT_TRUE(door_->WaitForCaller(" Your choice: "));
    ASSERT_TRUE(door_->WaitForScreen(" Your choice: "));
  }

  void StartDoorSys(const std::string& minutes = "60") {
    DoorSysLines lines;
    lines.port = "COM1:";
    lines.graphics = "NG";
    lines.minutes = minutes;
    dir_.MakeFile("DOOR.SYS", DoorSys(lines));
    Start();
  }

  std::string Log() { return ReadFile(dir_.Host("door.log")); }

  TempDir dir_;
  std::unique_ptr<DoorProcess> door_;
};

TEST_F(SysopKeysE2E, AltHHangsTheCallerUpAsACarrierLoss) {
  StartDoorSys();
  ASSERT_TRUE(door_->TypeAtConsole(kAltH));
  ASSERT_EQ(door_->WaitExit(), 0);
  EXPECT_NE(door_->ScreenText().find(" Carrier lost ... returning to main menu."),
            std::string::npos)
      << door_->ScreenText();
  // Nothing more went to the caller: the closing lines are the local screen's only.
  EXPECT_EQ(door_->CallerBytes().find("Returning to main menu."), std::string::npos);
  EXPECT_NE(Log().find(" ended=carrier-lost cause=sysop "), std::string::npos) << Log();
}

TEST_F(SysopKeysE2E, UpAndDownMoveTheAuthorizedUntilTimeOnTheStatusBar) {
  StartDoorSys("60");
  const std::string row = door_->ScreenRow(25);
  const size_t at = row.find(" authorized until ");
  ASSERT_NE(at, std::string::npos) << row;
  const std::string stamp = row.substr(at + 18, 5);
  const std::string bytes_before = door_->CallerBytes();
  ASSERT_TRUE(door_->TypeAtConsole(kUp));
  ASSERT_TRUE(door_->TypeAtConsole(kUp));
  // The stamp is the drop file's minutes from the start; two presses add ten.
  auto shown = [&] { return door_->ScreenRow(25).substr(at + 18, 5); };
  auto shift = [&](int minutes) {
    int h = std::stoi(stamp.substr(0, 2));
    int m = std::stoi(stamp.substr(3, 2)) + minutes;
    h = ((h * 60 + m) / 60 % 24 + 24) % 24;
    m = ((m % 60) + 60) % 60;
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", h, m);
    return std::string(text);
  };
  ASSERT_TRUE(door_->WaitForScreen("authorized until " + shift(10))) << door_->ScreenRow(25);
  ASSERT_TRUE(door_->TypeAtConsole(kDown));
  ASSERT_TRUE(door_->TypeAtConsole(kDown));
  ASSERT_TRUE(door_->TypeAtConsole(kDown));
  ASSERT_TRUE(door_->WaitForScreen("authorized until " + shift(-5))) << door_->ScreenRow(25);
  EXPECT_EQ(shown(), shift(-5));
  // The rest of the bar is as it was, and the caller was sent nothing.
  EXPECT_EQ(door_->ScreenRow(25).substr(0, at + 18), row.substr(0, at + 18));
  EXPECT_EQ(door_->ScreenRow(25).substr(at + 23), row.substr(at + 23));
  EXPECT_TRUE(door_->CallerBytesAre(bytes_before));
  door_->SendFromCaller("0\r");
  EXPECT_EQ(door_->WaitExit(), 0);
}

// A DOOR32.SYS call's minutes are its time limit: taking them ends the call at the wait.
TEST_F(SysopKeysE2E, DownTakesADoor32CallsMinutes) {
  Door32Lines lines;
  lines.comm_type = "1";
  lines.minutes = "4";
  lines.emulation = "0";
  dir_.MakeFile("DOOR32.SYS", Door32Sys(lines));
  Start();
  // Four minutes left, five taken: the wait the door is in ends the call.
  ASSERT_TRUE(door_->TypeAtConsole(kDown));
  ASSERT_TRUE(door_->WaitForCaller(" - your time has expired for this call."));
  EXPECT_EQ(door_->WaitExit(), 0);
  EXPECT_NE(Log().find(" ended=time-expired"), std::string::npos) << Log();
}

// A CALLINFO.BBS stamp with a date is the call's time limit: minutes taken make it run out,
// and the board menu ends the call with the time-up message.
TEST_F(SysopKeysE2E, DownMovesACallinfoStampPastItsTime) {
  std::vector<std::string> lines(34);
  lines[0] = "Ada Lovelace";
  lines[1] = "38400";
  lines[3] = "100";
  lines[4] = "60";
  lines[5] = "NG";
  lines[22] = "24";
  lines[26] = "8";
  lines[27] = "COM1";
  lines[28] = "COM1";
  lines[30] = "38400";
  time_t now = time(nullptr) + 180;
  struct tm local {};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%m-%d-%y %H:%M", &local);
  lines[33] = stamp;
  dir_.MakeFile("CALLINFO.BBS", FileLines(lines));
  Start();
  ASSERT_NE(door_->ScreenRow(25).find(std::string("authorized until ") + stamp), std::string::npos)
      << door_->ScreenRow(25);
  ASSERT_TRUE(door_->TypeAtConsole(kDown));
  ASSERT_TRUE(door_->TypeAtConsole(kDown));
  time_t earlier = now - 600;
  localtime_r(&earlier, &local);
  char moved[32];
  std::strftime(moved, sizeof moved, "%m-%d-%y %H:%M", &local);
  ASSERT_TRUE(door_->WaitForScreen(std::string("authorized until ") + moved))
      << door_->ScreenRow(25);
  // The board menu's lines find the time run out; an answer the menu does not take brings the
  // caller back to its head, which acts on it.
  ASSERT_TRUE(door_->SendFromCaller("9\r"));
  ASSERT_TRUE(door_->WaitForCaller(" Your choice: ", 10, 2));
  ASSERT_TRUE(door_->SendFromCaller("9\r"));
  ASSERT_TRUE(door_->WaitForCaller(" - your time has expired for this call."));
  EXPECT_EQ(door_->WaitExit(), 0);
  EXPECT_NE(Log().find(" ended=time-expired"), std::string::npos) << Log();
}

TEST_F(SysopKeysE2E, AltCOpensAChatBothScreensShowThenTheWaitGoesOn) {
  StartDoorSys();
  ASSERT_TRUE(door_->SendFromCaller("1"));
  // The caller's key is read before the sysop's: keys of both sides at once go in either order.
  ASSERT_TRUE(door_->WaitForCaller(" Your choice: 1"));
  ASSERT_TRUE(door_->WaitUntilWaitingForInput(DoorProcess::Input::kLine));
  ASSERT_TRUE(door_->TypeAtConsole(kAltC));
  ASSERT_TRUE(door_->WaitForCaller(" The sysop would like a word with you.\r\n"));
  ASSERT_TRUE(door_->SendFromCaller("hello sysop\r"));
  ASSERT_TRUE(door_->WaitForScreen("hello sysop"));
  ASSERT_TRUE(door_->TypeAtConsole("hi Adx"));
  ASSERT_TRUE(door_->TypeAtConsole("\b"));
  ASSERT_TRUE(door_->TypeAtConsole("a, all well?"));
  ASSERT_TRUE(door_->WaitForCaller("a, all well?"));
  ASSERT_TRUE(door_->SendFromCaller("\ryes\x7f\x7f\x7fnope"));
  ASSERT_TRUE(door_->WaitForScreen("nope"));
  ASSERT_TRUE(door_->WaitForCaller("nope"));
  const std::string console_chat = door_->ScreenText();
  const std::string caller_chat = CallerScreen(door_->CallerBytes());
  for (const std::string& screen : {console_chat, caller_chat}) {
    EXPECT_NE(screen.find(" Your choice: 1\n\n The sysop would like a word with you.\n"
                          "hello sysop\nhi Ada, all well?\nnope\n"),
              std::string::npos)
        << screen;
  }
  ASSERT_TRUE(door_->TypeAtConsole("\x1b"));
  ASSERT_TRUE(door_->WaitForCaller(" Back to where you were.\r\n\r\n Your choice: 1"));
  ASSERT_TRUE(door_->WaitForScreen(" Back to where you were."));
  for (const std::string& screen : {door_->ScreenText(), CallerScreen(door_->CallerBytes())}) {
    EXPECT_NE(screen.find("\nnope\n Back to where you were.\n\n Your choice: 1\n"),
              std::string::npos)
        << screen;
  }
  // The caller finishes the answer they had begun: board 1.
  ASSERT_TRUE(door_->SendFromCaller("\r"));
  ASSERT_TRUE(door_->WaitForCaller("MAIN MENU"));
  door_->HangUpLine();
  EXPECT_EQ(door_->WaitExit(), 0);
}

}  // namespace
}  // namespace tarnwick
