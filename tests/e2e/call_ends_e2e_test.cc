// Every call ends with its reason shown somewhere: a sysop who starts the door at a terminal,
// with no log named, reads there why the call ended, once the console has been restored.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/door_process.h"
#include "e2e/session_lines.h"
#include "fakes/door_files.h"
#include "fakes/temp_dir.h"

namespace tarnwick {
namespace {

const std::string kConfig =
    "BBSNAME=Ends Board\r\nLISTPATH=C:\\LISTS\r\nBOARDNAME=Utilities\r\n"
    "BOARDFILE=FILES.BBS\r\n";

// A local call's door directory, drive C: standing for it; its list directory is empty.
DoorProcess::Options LocalCallIn(const TempDir& dir) {
  dir.MakeFile("TARNWICK.CFG", kConfig);
  dir.MakeFile("DOOR.SYS", DoorSys(DoorSysLines{}));
  dir.MakeDir("LISTS");
  return DoorProcess::Options{dir.path(), {"TARNWICK_DRIVE_C=" + dir.path()}, /*console=*/true};
}

// The lines the sysop's terminal got after the console was restored: the session log's.
std::vector<std::string> LinesAfterTheCall(DoorProcess& door) {
  std::vector<std::string> lines;
  EXPECT_TRUE(EndsWithSessionLines(door.ConsoleBytes(), lines));
  // The terminal is back as it was before the door drew on it.
  const struct termios now = door.ConsoleTermios();
  const struct termios before = door.OriginalConsoleTermios();
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  return lines;
}

// Root reads any file: the door is run as nobody there, so that a mode of 0 keeps it out.
TEST(CallEndsE2E, AnUnreadableConfigurationIsAFaultThatNamesTheFileAndTheReason) {
  TempDir dir;
  DoorProcess::Options options = LocalCallIn(dir);
  ASSERT_EQ(chmod(dir.Host("TARNWICK.CFG").c_str(), 0), 0);
  if (geteuid() == 0) {
    const std::string setpriv = FindInPath("setpriv", "/usr/bin:/bin");
    ASSERT_FALSE(setpriv.empty()) << "setpriv is not installed (util-linux)";
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    dir.MakeFile("as-nobody.sh", "#!/bin/sh\nexec " + setpriv +
                                     " --reuid=65534 --regid=65534 --clear-groups " +
                                     TARNWICK_BIN + "\n");
    ASSERT_EQ(chmod(dir.Host("as-nobody.sh").c_str(), 0755), 0);
    options.program = dir.Host("as-nobody.sh");
  }
  DoorProcess door(options);
  ASSERT_EQ(door.WaitExit(15), 0);
  EXPECT_NE(door.ScreenText().find("Error type: 75  has occurred."), std::string::npos)
      << door.ScreenText();
  const std::vector<std::string> lines = LinesAfterTheCall(door);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" call caller=\"\" ended=fault code=75 cause=\"" +
                          dir.Host("TARNWICK.CFG") + ": Permission denied\" searches=0 "),
            std::string::npos)
      << lines[0];
}

// The caller is only asked to tell the sysop; the sysop's note says which list, where and why.
TEST(CallEndsE2E, AListThatIsUnavailableIsNotedWithItsHostPathAndTheReason) {
  TempDir dir;
  DoorProcess door(LocalCallIn(dir));
  ASSERT_TRUE(door.WaitForScreen(" Your choice: "));
  ASSERT_TRUE(door.TypeAtConsole("1\r"));
  ASSERT_TRUE(door.WaitForScreen("Sorry ... that file is unavailable - please tell the SYSOP."));
  ASSERT_TRUE(door.WaitForScreen(" Which board's file list would you like to search:"));
  ASSERT_TRUE(door.TypeAtConsole("0\r"));
  ASSERT_EQ(door.WaitExit(15), 0);
  const std::vector<std::string> lines = LinesAfterTheCall(door);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" note: board \"Utilities\": list C:\\LISTS\\FILES.BBS is unavailable: " +
                          dir.Host("LISTS/FILES.BBS") + ": No such file or directory"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find(" ended=normal searches=0 "), std::string::npos) << lines[1];
}

// A log named with --log gets each line once, as the call goes; the terminal gets them too.
TEST(CallEndsE2E, ALogFileGetsTheLinesAsTheyComeAndTheTerminalAfterTheCall) {
  TempDir dir;
  DoorProcess::Options options = LocalCallIn(dir);
  dir.MakeFile("with-log.sh", std::string("#!/bin/sh\nexec ") + TARNWICK_BIN + " --log " +
                                  dir.Host("door.log") + "\n");
  ASSERT_EQ(chmod(dir.Host("with-log.sh").c_str(), 0755), 0);
  options.program = dir.Host("with-log.sh");
  DoorProcess door(options);
  ASSERT_TRUE(door.WaitForScreen(" Your choice: "));
  ASSERT_TRUE(door.TypeAtConsole("1\r"));
  ASSERT_TRUE(door.WaitForScreen("Sorry ... that file is unavailable - please tell the SYSOP."));
  // The note is in the log while the call still runs, and not yet on the terminal.
  EXPECT_NE(ReadFile(dir.Host("door.log")).find(" note: board \"Utilities\""), std::string::npos);
  EXPECT_EQ(door.ConsoleBytes().find(" note: board"), std::string::npos);
  ASSERT_TRUE(door.WaitForScreen(" Which board's file list would you like to search:"));
  ASSERT_TRUE(door.TypeAtConsole("0\r"));
  ASSERT_EQ(door.WaitExit(15), 0);
  const std::vector<std::string> lines = LinesAfterTheCall(door);
  const std::string log = ReadFile(dir.Host("door.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(log, lines[0] + "\n" + lines[1] + "\n");
}

}  // namespace
}  // namespace tarnwick
