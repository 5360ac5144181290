// Bad input from every side, end to end: each case has its expected outcome, the exit status
// is always 0, the terminals get their modes back and the door directory is left untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "dosfs/text_input.h"
#include "e2e/door_process.h"
#include "fakes/door_files.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// Name, size and modification time of everything in a directory tree.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    lstat(it->path().c_str(), &st);
    entries[it->path().string()] =
        std::to_string(st.st_size) + "/" + std::to_string(st.st_mtim.tv_sec) + "." +
        std::to_string(st.st_mtim.tv_nsec) + "/" + std::to_string(st.st_mode);
  }
  return entries;
}

bool SameModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag;
}

const std::string kGoodConfig =
    "BBSNAME=Sweep Board\r\nLISTPATH=C:\\LISTS\r\nBOARDNAME=Only board\r\nBOARDFILE=FILES.BBS\r\n";

std::string Binary(size_t n, unsigned seed) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    out[i] = static_cast<char>(seed >> 16);
  }
  return out;
}

// The start-up files in every bad shape. Cases that reach the board menu leave with 0.
TEST(SweepE2E, StartupFilesInBadShapes) {
  struct Case {
    const char* name;
    std::string config;     // "<dir>" for a directory of that name
    std::string drop_file;  // likewise
    bool reaches_menu;
    const char* expect;  // on the screen
  };
  // Longer than the reader's buffer, so that it comes in more than one read.
  const std::string long_line(TextInput::kBufferBytes + 100, 'x');
  const Case cases[] = {
      {"config is a directory", "<dir>", DoorSys({}), false, "Error type: 75  has occurred."},
      {"drop file is a directory", kGoodConfig, "<dir>", false, "Error type: 75  has occurred."},
      {"empty config", "", DoorSys({}), true, "            [ 0] - Return to"},
      {"binary config", Binary(5000, 1), DoorSys({}), true, "            [ 0] - Return to"},
      {"config with NUL bytes", std::string("BBSNAME=A\0B\0C\r\n", 16) + kGoodConfig, DoorSys({}),
       true, "[ 1] - Only board"},
      {"config with a line longer than the read buffer",
       "BBSNAME=" + long_line + "\r\n" + kGoodConfig, DoorSys({}), true, "[ 1] - Only board"},
      {"empty drop file", kGoodConfig, "", true, " Welcome, , to Tarnwick"},
      {"binary drop file", kGoodConfig, Binary(3000, 2), true, "[ 1] - Only board"},
      {"drop file with a line longer than the read buffer", kGoodConfig,
       long_line + "\r\n" + DoorSys({}), true, "[ 1] - Only board"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (auto [name, content] : {std::pair<std::string, std::string>{"TARNWICK.CFG", c.config},
                                 {"DOOR.SYS", c.drop_file}}) {
      if (content == "<dir>") {
        ASSERT_EQ(mkdir(dir.Host(name).c_str(), 0755), 0);
      } else {
        dir.MakeFile(name, content);
      }
    }
    const auto before = Snapshot(dir.path());
    DoorProcess door({dir.path(), {"WCPORTID=0", "WCIRQID=0"}});
    if (c.reaches_menu) {
      ASSERT_TRUE(door.WaitForScreen(" Your choice: ")) << door.ScreenText();
      EXPECT_TRUE(door.WaitForScreen(c.expect, 1)) << door.ScreenText();
      door.TypeAtConsole("0\r");
    }
    ASSERT_EQ(door.WaitExit(15), 0);
    EXPECT_TRUE(door.WaitForScreen(c.expect, 1)) << door.ScreenText();
    EXPECT_TRUE(door.WaitForScreen("  Returning to main menu.", 1));
    EXPECT_TRUE(SameModes(door.ConsoleTermios(), door.OriginalConsoleTermios()));
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

// The board's list file in every bad shape, chosen from the board menu of a local call.
TEST(SweepE2E, ListFilesInBadShapes) {
  struct Case {
    const char* name;
    void (*make)(const TempDir&);
    const char* expect;
    // Found at the board menu's head: a search is offered, opening the list fails and the
    // call ends by itself. Otherwise the notice is shown and the call goes on.
    bool found;
  };
  const Case cases[] = {
      {"a directory", [](const TempDir& d) { mkdir(d.Host("lists/FILES.BBS").c_str(), 0755); },
       " 261 ", true},
      // DOS cannot open a FIFO as a file: the call ends with the code, and nothing blocks.
      {"a FIFO", [](const TempDir& d) { mkfifo(d.Host("lists/FILES.BBS").c_str(), 0644); }, " 261 ",
       true},
      {"a symlink loop",
       [](const TempDir& d) {
         symlink("LOOP.BBS", d.Host("lists/FILES.BBS").c_str());
         symlink("FILES.BBS", d.Host("lists/LOOP.BBS").c_str());
       },
       "Sorry ... that file is unavailable - please tell the SYSOP.", false},
      {"missing", [](const TempDir&) {},
       "Sorry ... that file is unavailable - please tell the SYSOP.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.MakeFile("TARNWICK.CFG", kGoodConfig);
    dir.MakeFile("DOOR.SYS", DoorSys({}));
    ASSERT_EQ(mkdir(dir.Host("lists").c_str(), 0755), 0);
    c.make(dir);
    const auto before = Snapshot(dir.path());
    DoorProcess door({dir.path(), {"TARNWICK_DRIVE_C=" + dir.path(), "WCPORTID=0", "WCIRQID=0"}});
    ASSERT_TRUE(door.WaitForScreen(" Your choice: "));
    door.TypeAtConsole("1\r");
    // The list is found at the menu's head and opened when a search starts.
    if (c.found) {
      ASSERT_TRUE(door.WaitForScreen(" Select search mode:")) << door.ScreenText();
      door.TypeAtConsole("k");
      ASSERT_TRUE(door.WaitForScreen(" Enter Key Word to search for: "));
      door.TypeAtConsole("x\r");
    }
    ASSERT_TRUE(door.WaitForScreen(c.expect, 10)) << door.ScreenText();
    if (!c.found) door.Signal(SIGTERM);
    ASSERT_EQ(door.WaitExit(10), 0);
    EXPECT_EQ(door.ScreenText().find("Error type:"), std::string::npos) << door.ScreenText();
    EXPECT_TRUE(SameModes(door.ConsoleTermios(), door.OriginalConsoleTermios()));
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

// A caller typing what no caller should: it is echoed and searched, never acted on by the
// sysop's terminal.
TEST(SweepE2E, HostileCallerInput) {
  TempDir dir;
  dir.MakeFile("TARNWICK.CFG", kGoodConfig);
  DoorSysLines lines;
  lines.port = "COM1:";
  dir.MakeFile("DOOR.SYS", DoorSys(lines));
  mkdir(dir.Host("lists").c_str(), 0755);
  dir.MakeFile("lists/FILES.BBS", "PKZ204G.EXE  \x1b[2J\x1b]0;owned\x07 archiver\r\n");
  DoorProcess door(
      {dir.path(), {"TARNWICK_DRIVE_C=" + dir.path(), "WCPORTID=1", "WCIRQID=4"}, true, true});
  ASSERT_TRUE(door.WaitForCaller(" Your choice: "));
  door.SendFromCaller("1\r");
  ASSERT_TRUE(door.WaitForCaller("[M]  - Tarnwick MAIN MENU"));
  door.SendFromCaller("K");
  ASSERT_TRUE(door.WaitForCaller(" Enter Key Word to search for: "));
  // 100,000 characters, escape sequences, NUL and 8-bit bytes, then the word that matches.
  std::string flood(100000, 'a');
  door.SendFromCaller(flood);
  ASSERT_TRUE(door.WaitForCaller(flood, 30));
  // The rest of the answer comes while the door is still busy echoing.
  door.SendAheadFromCaller(std::string(100000, '\b'));
  door.SendAheadFromCaller(std::string("\x1b[2J\x1b[31m\0\xff\xe1", 12));
  door.SendAheadFromCaller(std::string(12, '\x7f'));
  door.SendAheadFromCaller("archiver\r");
  ASSERT_TRUE(door.WaitForCaller("End of search - [SPACE BAR] for menu", 30));
  // The list line's escape bytes show as glyphs on the console: the screen was not cleared.
  ASSERT_TRUE(door.WaitForScreen("\u2190[2J\u2190]0;owned"));
  EXPECT_TRUE(door.WaitForScreen(" Searching for: ARCHIVER"));
  door.SendFromCaller(" ");
  ASSERT_TRUE(door.WaitForCaller(" Select search mode:", 10, 2));
  door.SendFromCaller("M");
  // The board menu, the search-mode menu twice, and the board menu again.
  ASSERT_TRUE(door.WaitForCaller(" Your choice: ", 10, 4));
  door.SendFromCaller("0\r");
  ASSERT_EQ(door.WaitExit(), 0);
}

// Signals at the menus, during a listing and at the page prompt.
TEST(SweepE2E, SignalsAnywhere) {
  std::string list;
  for (int i = 0; i < 3000; ++i) list += "PKZ" + std::to_string(i) + ".ZIP  An archive\r\n";
  struct Case {
    int sig;
    const char* where;
  };
  const Case cases[] = {
      {SIGTERM, "menu"},
      {SIGHUP, "menu"},
      {SIGINT, "menu"},
      {SIGPIPE, "menu"},
      {SIGTERM, "prompt"},
      {SIGHUP, "prompt"},
      {SIGINT, "prompt"},
      {SIGTERM, "listing"},
      // Every other signal whose default action ends the process ends the call as SIGTERM.
      {SIGQUIT, "menu"},
      {SIGUSR1, "menu"},
      {SIGUSR2, "menu"},
      {SIGALRM, "menu"},
      {SIGXCPU, "menu"},
      {SIGXFSZ, "menu"},
      {SIGPROF, "menu"},
      {SIGVTALRM, "menu"},
      {SIGPOLL, "menu"},
      {SIGPWR, "menu"},
      {SIGRTMIN, "menu"},
      {SIGRTMAX, "listing"},
      {SIGUSR1, "prompt"},
      {SIGXCPU, "listing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.where) + " " + std::to_string(c.sig));
    TempDir dir;
    dir.MakeFile("TARNWICK.CFG", kGoodConfig);
    DoorSysLines lines;
    lines.port = "COM1:";
    lines.page_length = std::string(c.where) == "prompt" ? "20" : "0";
    dir.MakeFile("DOOR.SYS", DoorSys(lines));
    mkdir(dir.Host("lists").c_str(), 0755);
    dir.MakeFile("lists/FILES.BBS", list);
    const auto before = Snapshot(dir.path());
    DoorProcess door(
        {dir.path(), {"TARNWICK_DRIVE_C=" + dir.path(), "WCPORTID=1", "WCIRQID=4"}, true, true});
    ASSERT_TRUE(door.WaitForCaller(" Your choice: "));
    if (std::string(c.where) != "menu") {
      door.SendFromCaller("1\r");
      ASSERT_TRUE(door.WaitForCaller("[M]  - Tarnwick MAIN MENU"));
      door.SendFromCaller("F");
      ASSERT_TRUE(door.WaitForCaller("PARTIAL FILENAME to search for: "));
      if (std::string(c.where) == "listing") door.PauseCallerReading(true);
      door.SendFromCaller("PKZ\r");
      if (std::string(c.where) == "prompt") {
        ASSERT_TRUE(door.WaitForCaller(" [C]ontinue, [S]top, [N]onstop: "));
      } else {
        ASSERT_TRUE(door.WaitUntilLineFull()) << door.ScreenText();
      }
    }
    door.Signal(c.sig);
    if (c.sig == SIGPIPE) {
      // Ignored: the door goes on waiting at the menu and leaves normally.
      door.SendFromCaller("0\r");
    }
    door.PauseCallerReading(false);
    ASSERT_EQ(door.WaitExit(5), 0);
    EXPECT_TRUE(door.WaitForScreen("  Returning to main menu.", 1)) << door.ScreenText();
    EXPECT_TRUE(SameModes(door.ConsoleTermios(), door.OriginalConsoleTermios()));
    EXPECT_TRUE(SameModes(door.LineTermios(), door.OriginalLineTermios()));
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

// Platform settings naming missing or wrong things.
TEST(SweepE2E, PlatformSettingsNamingWrongThings) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    const char* expect;
    const char* config_extra = "";
  };
  const Case cases[] = {
      {"drive mapped to a missing directory",
       {"TARNWICK_DRIVE_C=/nonexistent/tarnwick", "WCPORTID=0", "WCIRQID=0"},
       "Sorry ... that file is unavailable - please tell the SYSOP."},
      {"port mapped to a missing device",
       {"TARNWICK_COM1=/nonexistent/tty", "WCPORTID=1", "WCIRQID=4"},
       " Carrier lost ... returning to main menu."},
      {"port mapped to something that is not a line",
       {"TARNWICK_COM1=/dev/null", "WCPORTID=1", "WCIRQID=4"},
       " Carrier lost ... returning to main menu."},
      // Always readable and always writable: taken as a line, it would be read for ever.
      {"port mapped to an endless device",
       {"TARNWICK_COM1=/dev/zero", "WCPORTID=1", "WCIRQID=4"},
       " Carrier lost ... returning to main menu."},
      // An interrupt line of 6484 is 1954h, the FOSSIL answer itself: a driver that does not
      // answer must still fail the check.
      {"FOSSIL on a missing device, interrupt line 1954h",
       {"TARNWICK_COM1=/nonexistent/tty", "WCPORTID=1", "WCIRQID=6484"},
       " Unable to initialize FOSSIL port.",
       "FOSSIL=YES\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.MakeFile("TARNWICK.CFG", c.config_extra + kGoodConfig);
    DoorSysLines lines;
    lines.port = c.env[1] == "WCPORTID=1" ? "COM1:" : "COM0:";
    dir.MakeFile("DOOR.SYS", DoorSys(lines));
    DoorProcess door({dir.path(), c.env});
    if (lines.port == "COM0:") {
      ASSERT_TRUE(door.WaitForScreen(" Your choice: "));
      door.TypeAtConsole("1\r");
      ASSERT_TRUE(door.WaitForScreen(c.expect, 5)) << door.ScreenText();
      ASSERT_TRUE(door.WaitForScreen(" Which board's", 10));
      door.TypeAtConsole("0\r");
      ASSERT_EQ(door.WaitExit(10), 0);
    } else {
      ASSERT_EQ(door.WaitExit(10), 0);
      EXPECT_TRUE(door.WaitForScreen(c.expect, 1)) << door.ScreenText();
    }
    EXPECT_TRUE(SameModes(door.ConsoleTermios(), door.OriginalConsoleTermios()));
  }
}

}  // namespace
}  // namespace tarnwick
