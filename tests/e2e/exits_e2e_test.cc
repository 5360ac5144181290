// The ways out of a call, end to end: exits that nobody can answer, the caller going at the
// closing prompt, the inactivity rule, and fatal signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "e2e/door_process.h"
#include "fakes/door_files.h"

namespace tarnwick {
namespace {

const std::string kConfig =
    "BBSNAME=Exit Board\r\nLISTPATH=C:\\LISTS\r\nBOARDNAME=Only board\r\nBOARDFILE=FILES.BBS\r\n";
constexpr const char* kReturning = "  Returning to main menu.";
constexpr const char* kPagePrompt = " [C]ontinue, [S]top, [N]onstop: ";

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

bool SameModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag;
}

// A FOSSIL driver that does not answer (the line cannot be opened), no console, and a page
// so short that the exit's own line ends would ask for a key: the door ends by itself.
TEST(ExitsE2E, StartupFailureWithoutAConsoleNeverWaits) {
  for (const char* page_length : {"-1", "1", "2"}) {
    SCOPED_TRACE(page_length);
    TempDir dir;
    dir.MakeFile("TARNWICK.CFG", kConfig + "FOSSIL=Y\r\n");
    DoorSysLines lines;
    lines.port = "COM1:";
    lines.page_length = page_length;
    dir.MakeFile("DOOR.SYS", DoorSys(lines));
    DoorProcess door({dir.path(),
                      {"WCPORTID=1", "WCIRQID=4", "TARNWICK_COM1=/nonexistent/tty"},
                      /*console=*/false});
    ASSERT_EQ(door.WaitExit(10), 0);
    const std::string log = door.ConsoleBytes();
    EXPECT_EQ(Count(log, " Unable to initialize FOSSIL port."), 1) << log;
    EXPECT_EQ(Count(log, kReturning), 1) << log;
    EXPECT_EQ(Count(log, "[C]ontinue"), 0) << log;
  }
}

// Local call, a page of one line, choice 0, and SIGTERM while LeaveDoor's own page prompt
// waits: the closing line stays once and the prompt row is wiped.
TEST(ExitsE2E, SignalAtTheClosingPromptShowsTheClosingLineOnce) {
  TempDir dir;
  dir.MakeFile("TARNWICK.CFG", kConfig);
  DoorSysLines lines;
  lines.page_length = "1";
  dir.MakeFile("DOOR.SYS", DoorSys(lines));
  DoorProcess door({dir.path(), {"WCPORTID=0", "WCIRQID=0"}});
  // The welcome lines and the board menu stop at every other line end: six prompts before
  // the board is asked for. Each is answered once the door waits, and the next only once the
  // door has shown what follows.
  for (int prompt = 0; prompt < 6; ++prompt) {
    const size_t shown = door.ConsoleBytes().size();
    ASSERT_TRUE(door.TypeAtConsole("c"));
    for (int i = 0; i < 1000 && door.ConsoleBytes().size() == shown; ++i) usleep(10000);
  }
  ASSERT_TRUE(door.WaitForScreen(" Your choice: ")) << door.ScreenText();
  ASSERT_TRUE(door.TypeAtConsole("0\r"));
  // LeaveDoor's second line end brings up its own prompt below the closing line.
  ASSERT_TRUE(door.WaitForScreen(std::string(kReturning) + " ")) << door.ScreenText();
  ASSERT_TRUE(door.WaitUntilWaitingForInput(DoorProcess::Input::kConsole));
  ASSERT_TRUE(door.WaitForScreen(kPagePrompt));
  door.Signal(SIGTERM);
  ASSERT_EQ(door.WaitExit(10), 0);
  const std::string screen = door.ScreenText();
  EXPECT_EQ(Count(screen, kReturning), 1) << screen;
  EXPECT_EQ(Count(screen, "[C]ontinue"), 0) << screen;
  EXPECT_TRUE(SameModes(door.ConsoleTermios(), door.OriginalConsoleTermios()));
}

// A caller who sends nothing: the call ends after TARNWICK_IDLE_MINUTES (here 0.6 seconds),
// on a silent line, on a line that is gone for good, and with no line and no console.
TEST(ExitsE2E, SilentCallsEndAfterTheInactivityTime) {
  struct Case {
    const char* name;
    const char* port;  // DOOR.SYS's port line
    std::vector<std::string> env;
    bool console;
    bool line;
    const char* want_line;
  };
  const char* const kNoKey = " No key for 0.01 minutes ... returning to main menu.";
  const Case cases[] = {
      {"remote caller who types nothing", "COM1:", {"WCPORTID=1", "WCIRQID=4"}, true, true, kNoKey},
      // No key can ever come: the call ends at its first key wait, without the inactivity time.
      {"no port and no console",
       "COM1:",
       {},
       false,
       false,
       " No line and no keyboard: no key can come ... returning to main menu."},
      {"port -1", "COM1:", {"WCPORTID=-1", "WCIRQID=4"}, true, false, kNoKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.MakeFile("TARNWICK.CFG", kConfig);
    DoorSysLines lines;
    lines.port = c.port;
    dir.MakeFile("DOOR.SYS", DoorSys(lines));
    std::vector<std::string> env = c.env;
    env.push_back("TARNWICK_IDLE_MINUTES=0.01");
    DoorProcess door({dir.path(), env, c.console, c.line});
    ASSERT_EQ(door.WaitExit(20), 0);
    const std::string local = c.console ? door.ScreenText() : door.ConsoleBytes();
    EXPECT_NE(local.find(c.want_line), std::string::npos) << local;
    EXPECT_EQ(Count(local, kReturning), 1) << local;
    if (c.line) {
      EXPECT_NE(door.CallerBytes().find("  Returning to main menu.\r\n\r\n"), std::string::npos)
          << door.CallerReport();
      EXPECT_TRUE(SameModes(door.LineTermios(), door.OriginalLineTermios()));
    }
  }
}

// Signals that mean the process itself is broken end it at once, status 0, with the console
// and the line given back.
TEST(ExitsE2E, FatalSignalsRestoreTheTerminals) {
  for (int sig : {SIGTRAP, SIGSYS, SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    dir.MakeFile("TARNWICK.CFG", kConfig);
    DoorSysLines lines;
    lines.port = "COM1:";
    dir.MakeFile("DOOR.SYS", DoorSys(lines));
    DoorProcess door({dir.path(), {"WCPORTID=1", "WCIRQID=4"}, true, true});
    ASSERT_TRUE(door.WaitForCaller(" Your choice: "));
    ASSERT_TRUE(door.WaitUntilWaitingForInput(DoorProcess::Input::kLine));
    door.Signal(sig);
    ASSERT_EQ(door.WaitExit(10), 0);
    EXPECT_TRUE(SameModes(door.ConsoleTermios(), door.OriginalConsoleTermios()));
    EXPECT_TRUE(SameModes(door.LineTermios(), door.OriginalLineTermios()));
  }
}

}  // namespace
}  // namespace tarnwick
