// Which console a call gets: only a terminal may be the sysop's console.
#include "screen/local_console.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/temp_dir.h"
#include "log/session_log.h"
#include "screen/null_keyboard.h"
#include "screen/plain_log.h"
#include "screen/posix_keyboard.h"
#include "screen/terminal_console.h"

namespace tarnwick {
namespace {

// Builds a LocalConsole from a path, or from "none" plus a transcript descriptor, and uses
// dynamic_cast to see which console and keyboard it settled on. Each test then sends text through
// the ScreenModel or calls Restore, and checks what reached the log, the file or the pipe. The log
// capture has to exist before the LocalConsole, since a refusal may be logged while it is being
// constructed.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Anything that is not a terminal is refused before a byte is written to it, the refusal is
// logged with the reason, and the call has no console and no keyboard to wait on.
TEST(LocalConsoleTest, RefusesWhatIsNotATerminal) {
  TempDir dir;
  const std::string drop_file = "COM1:\r\n38400\r\n8\r\n";
  dir.MakeFile("DOOR.SYS", drop_file);
  // Nothing opens the other end, so a blocking open for only reading or only writing would hang
  // the test here.
  ASSERT_EQ(mkfifo(dir.Host("fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {dir.Host("DOOR.SYS"), "a regular file, not a terminal"},
      {dir.Host("fifo"), "a FIFO, not a terminal"},
      {"/dev/zero", "a device that is not a terminal"},
      {"/dev/urandom", "a device that is not a terminal"},
      {"/dev/null", "a device that is not a terminal"},
      {dir.path(), "Is a directory"},
      {dir.Host("missing"), "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> notes;
    SessionLogCapture capture([&](const std::string& line) { notes.push_back(line); });
    ScreenModel screen;
    LocalConsole::Choice choice;
    choice.setting = c.path.c_str();
    LocalConsole local(choice, screen);
    // Text, a refresh and a restore give the refused console every chance to emit something, which
    // the file comparison after the loop would reveal.
    screen.Write("written to the screen");
    screen.LineEnd();
    local.console().Refresh(screen);
    local.Restore(screen);

    EXPECT_NE(dynamic_cast<NullConsole*>(&local.console()), nullptr);
    EXPECT_NE(dynamic_cast<NullKeyboard*>(&local.keyboard()), nullptr);
    // Exactly one note also means that Refresh and Restore add none; the assert guards the index
    // below.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("console " + c.path + " refused: " + c.reason), std::string::npos)
        << notes[0];
  }
  // Comparing the whole content catches truncation on open as well as added bytes.
  EXPECT_EQ(ReadFile(dir.Host("DOOR.SYS")), drop_file);
}

TEST(LocalConsoleTest, TakesATerminalAndItsKeyboard) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // ttyname returns a static buffer that a later call may overwrite, so the name is copied.
  const std::string path = ttyname(slave);
  {
    std::vector<std::string> notes;
    SessionLogCapture capture([&](const std::string& line) { notes.push_back(line); });
    ScreenModel screen;
    LocalConsole::Choice choice;
    choice.setting = path.c_str();
    LocalConsole local(choice, screen);
    EXPECT_NE(dynamic_cast<TerminalConsole*>(&local.console()), nullptr);
    auto* keyboard = dynamic_cast<PosixKeyboard*>(&local.keyboard());
    ASSERT_NE(keyboard, nullptr);
    EXPECT_TRUE(keyboard->raw());
    // Restoring explicitly, while local still exists, lets the same keyboard be asked whether raw
    // mode has ended.
    local.Restore(screen);
    EXPECT_FALSE(keyboard->raw());
    EXPECT_TRUE(notes.empty());
  }
  close(master);
  close(slave);
}

// "none" is no console; without a console the transcript goes where it was told, unless
// that is a terminal.
TEST(LocalConsoleTest, NoneOrATranscript) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  {
    ScreenModel screen;
    LocalConsole::Choice choice;
    choice.setting = "none";
    // A pipe is not a terminal, so it qualifies for the transcript.
    choice.transcript_fd = fds[1];
    LocalConsole local(choice, screen);
    auto* transcript = dynamic_cast<PlainTextLog*>(&local.console());
    ASSERT_NE(transcript, nullptr);
    screen.Write("logged");
    screen.LineEnd();
    local.Restore(screen);
  }
  char buf[64];
  ssize_t n = read(fds[0], buf, sizeof buf);
  // A failed read returns -1, which must not become a huge length; it counts as empty text and
  // fails the comparison.
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "logged\n");
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace tarnwick
