// The sysop's console with the real door: what may be a console, a console that stalls or
// goes away, and a terminal smaller than the PC screen.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "e2e/door_process.h"
#include "e2e/session_lines.h"
#include "fakes/door_files.h"

namespace tarnwick {
namespace {

const std::string kConfig =
    "BBSNAME=Console Board\r\nLISTPATH=C:\\LISTS\r\nBOARDNAME=Utilities\r\n"
    "BOARDFILE=FILES.BBS\r\n";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteDoorFiles(const TempDir& dir, bool remote) {
  dir.MakeFile("TARNWICK.CFG", kConfig);
  DoorSysLines lines;
  lines.port = remote ? "COM1:" : "COM0:";
  dir.MakeFile("DOOR.SYS", DoorSys(lines));
}

// A pty the test holds as a sysop's terminal that the door is told of by TARNWICK_CONSOLE.
class OwnTerminal {
 public:
  explicit OwnTerminal(int rows = 25, int cols = 80) : rows_(rows), cols_(cols) {
    struct winsize ws = {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return;
    path_ = ttyname(slave_);
    // The door must not inherit them: its copy of the master would keep the terminal up.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    fcntl(master_, F_SETFL, O_NONBLOCK);
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    vts_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(vts_, 1);
  }
  ~OwnTerminal() {
    HangUp();
    if (slave_ >= 0) close(slave_);
    if (vt_) vterm_free(vt_);
  }
  const std::string& path() const { return path_; }
  std::string Setting() const { return "TARNWICK_CONSOLE=" + path_; }

  // Fills the terminal's output buffer, as a terminal nobody reads any more.
  void Fill() {
    int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY);
    std::string junk(4096, 'x');
    while (write(fd, junk.data(), junk.size()) > 0) {
    }
    close(fd);
  }
  // Reads what waits, feeding the screen; true once the screen shows `text` (or the timeout).
  bool ReadUntil(const std::string& text, double timeout_seconds) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<int>(timeout_seconds * 1000));
    for (;;) {
      char buf[8192];
      ssize_t n;
      while ((n = read(master_, buf, sizeof buf)) > 0) vterm_input_write(vt_, buf, n);
      if (ScreenText().find(text) != std::string::npos) return true;
      const auto now = std::chrono::steady_clock::now();
      if (now >= end) return false;
      struct pollfd p = {master_, POLLIN, 0};
      poll(&p, 1, 50);
    }
  }
  std::string ScreenText() {
    std::string text;
    for (int row = 0; row < rows_; ++row) {
      for (int col = 0; col < cols_; ++col) {
        VTermScreenCell cell;
        vterm_screen_get_cell(vts_, VTermPos{row, col}, &cell);
        uint32_t ch = cell.chars[0];
        text += ch > 0 && ch < 128 ? static_cast<char>(ch) : ' ';
      }
      text += '\n';
    }
    return text;
  }
  std::string Row(int row) {
    std::string text = ScreenText();
    size_t start = 0;
    for (int r = 1; r < row; ++r) start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
  }
  // The terminal takes a new size, as a window the sysop resized.
  void Resize(int rows, int cols) {
    struct winsize ws = {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(master_, TIOCSWINSZ, &ws);
    vterm_set_size(vt_, rows, cols);
    rows_ = rows;
    cols_ = cols;
  }
  // The terminal hangs up: its far end is closed.
  void HangUp() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int rows_;
  int cols_;
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  VTerm* vt_ = nullptr;
  VTermScreen* vts_ = nullptr;
};

// TARNWICK_CONSOLE naming what is not a terminal: nothing is written to it, and the call goes
// on without a console, the caller greeted by name.
TEST(ConsoleE2E, ConsoleThatIsNotATerminalIsLeftUntouched) {
  const char* const settings[] = {"DOOR.SYS",  "TARNWICK.CFG", "fifo",
                                  "/dev/zero", "/dev/urandom", "/dev/null"};
  for (const char* setting : settings) {
    SCOPED_TRACE(setting);
    TempDir dir;
    WriteDoorFiles(dir, /*remote=*/true);
    ASSERT_EQ(mkfifo(dir.Host("fifo").c_str(), 0600), 0);
    const std::string drop_file = ReadFile(dir.Host("DOOR.SYS"));
    DoorProcess door({dir.path(),
                      {"WCPORTID=1", "WCIRQID=4", std::string("TARNWICK_CONSOLE=") + setting},
                      /*console=*/true,
                      /*line=*/true});
    ASSERT_TRUE(door.WaitForCaller(" Your choice: "));
    EXPECT_NE(door.CallerBytes().find(" Welcome, Ada, to "), std::string::npos);
    ASSERT_TRUE(door.SendFromCaller("0\r"));
    ASSERT_EQ(door.WaitExit(), 0);
    EXPECT_EQ(ReadFile(dir.Host("DOOR.SYS")), drop_file);
    EXPECT_EQ(ReadFile(dir.Host("TARNWICK.CFG")), kConfig);
    // Standard output, a terminal that is not the console, gets nothing either; standard
    // error, the same terminal, gets the session log's lines: why the console was refused,
    // and the record.
    std::vector<std::string> lines;
    std::string before;
    ASSERT_TRUE(EndsWithSessionLines(door.ConsoleBytes(), lines, &before));
    EXPECT_TRUE(SameStream(before, ""));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" note: console "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" call caller=\"Ada "), std::string::npos) << lines[1];
  }
}

// The sysop's terminal hangs up in a local call: nobody is left to type, so the call ends.
TEST(ConsoleE2E, ConsoleThatHangsUpEndsALocalCall) {
  TempDir dir;
  WriteDoorFiles(dir, /*remote=*/false);
  OwnTerminal terminal;
  ASSERT_FALSE(terminal.path().empty());
  DoorProcess door({dir.path(), {terminal.Setting()}, /*console=*/false});
  ASSERT_TRUE(terminal.ReadUntil(" Your choice: ", 10)) << terminal.ScreenText();
  terminal.HangUp();
  EXPECT_EQ(door.WaitExit(10), 0);
}

// A console nobody reads never slows the caller: the echo of every answer comes at once and
// the exit does not wait for the terminal; once the terminal takes output again, its screen
// is drawn whole without a key being pressed.
TEST(ConsoleE2E, StalledConsoleNeverSlowsTheCaller) {
  TempDir dir;
  WriteDoorFiles(dir, /*remote=*/true);
  OwnTerminal terminal;
  ASSERT_FALSE(terminal.path().empty());
  terminal.Fill();
  DoorProcess door({dir.path(),
                    {"WCPORTID=1", "WCIRQID=4", terminal.Setting()},
                    /*console=*/false,
                    /*line=*/true});
  ASSERT_TRUE(door.WaitForCaller(" Your choice: "));
  const auto start = std::chrono::steady_clock::now();
  // An answer the menu does not take shows the menu again.
  for (int round = 2; round <= 6; ++round) {
    ASSERT_TRUE(door.SendFromCaller("7\r"));
    ASSERT_TRUE(door.WaitForCaller(" Your choice: ", 10, round));
  }
  // A console that held every refresh for a stall would take many seconds here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  ASSERT_TRUE(terminal.ReadUntil(" Your choice: ", 10)) << terminal.ScreenText();
  ASSERT_TRUE(terminal.ReadUntil("authorized until", 10)) << terminal.ScreenText();
  // Drawn whole: the terminal was cleared of what filled it.
  EXPECT_EQ(terminal.ScreenText().find("xxxx"), std::string::npos) << terminal.ScreenText();

  terminal.Fill();
  const auto exit_start = std::chrono::steady_clock::now();
  ASSERT_TRUE(door.SendFromCaller("0\r"));
  ASSERT_EQ(door.WaitExit(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - exit_start, std::chrono::seconds(5));
}

// A terminal smaller than 80 x 25 shows the status bar on its bottom rows and the rows
// around the cursor above it, cropped to its width.
TEST(ConsoleE2E, SmallTerminalKeepsTheStatusBarInView) {
  TempDir dir;
  WriteDoorFiles(dir, /*remote=*/false);
  DoorProcess::Options options{dir.path(), {}};
  options.rows = 20;
  options.cols = 60;
  DoorProcess door(options);
  ASSERT_TRUE(door.WaitForScreen(" Your choice: ")) << door.ScreenText();
  EXPECT_EQ(door.ScreenRow(19).substr(0, 12), "    Tarnwick") << door.ScreenText();
  EXPECT_NE(door.ScreenRow(19).find("LOCAL MODE entered a"), std::string::npos);
  EXPECT_NE(door.ScreenRow(20).find("Ada Lovelace authorized until"), std::string::npos);
  for (int row = 1; row <= 18; ++row) {
    EXPECT_LE(door.ScreenRow(row).size(), 60u);
  }
  ASSERT_TRUE(door.TypeAtConsole("0\r"));
  ASSERT_EQ(door.WaitExit(), 0);
}

// The sysop resizes the console's window while the door waits: the SIGWINCH redraws the whole
// screen for the new size at once.
TEST(ConsoleE2E, ResizeRedrawsTheWholeScreen) {
  TempDir dir;
  WriteDoorFiles(dir, /*remote=*/false);
  OwnTerminal terminal(30, 100);
  ASSERT_FALSE(terminal.path().empty());
  DoorProcess door({dir.path(), {terminal.Setting()}, /*console=*/false});
  ASSERT_TRUE(terminal.ReadUntil(" Your choice: ", 10)) << terminal.ScreenText();
  ASSERT_TRUE(terminal.ReadUntil("authorized until", 10)) << terminal.ScreenText();
  EXPECT_EQ(terminal.Row(24).substr(0, 12), "    Tarnwick") << terminal.ScreenText();

  terminal.Resize(20, 60);
  ASSERT_EQ(kill(door.pid(), SIGWINCH), 0);
  ASSERT_TRUE(terminal.ReadUntil("    Tarnwick", 10));
  auto status_bar_on_row_19 = [&] { return terminal.Row(19).substr(0, 12) == "    Tarnwick"; };
  for (int i = 0; i < 100 && !status_bar_on_row_19(); ++i) terminal.ReadUntil("\x01", 0.05);
  EXPECT_TRUE(status_bar_on_row_19()) << terminal.ScreenText();
  EXPECT_NE(terminal.Row(20).find("authorized until"), std::string::npos);
  EXPECT_NE(terminal.ScreenText().find(" Your choice: "), std::string::npos);

  terminal.HangUp();
  EXPECT_EQ(door.WaitExit(10), 0);
}

}  // namespace
}  // namespace tarnwick
