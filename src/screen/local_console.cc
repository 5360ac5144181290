#include "screen/local_console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "log/session_log.h"
#include "screen/null_keyboard.h"
#include "screen/plain_log.h"
#include "screen/posix_keyboard.h"
#include "screen/terminal_console.h"

namespace tarnwick {
namespace {

const char* KindOf(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return "not a terminal";
  if (S_ISREG(st.st_mode)) return "a regular file, not a terminal";
  if (S_ISFIFO(st.st_mode)) return "a FIFO, not a terminal";
  if (S_ISDIR(st.st_mode)) return "a directory, not a terminal";
  if (S_ISSOCK(st.st_mode)) return "a socket, not a terminal";
  return "a device that is not a terminal";
}

// Opens the terminal `path` names. Non-blocking, so that opening a FIFO cannot wait for a
// writer, and without making it the controlling terminal; nothing is written before it is
// known to be a terminal. -1 after a note in the session log.
int OpenConsoleTerminal(const char* path) {
  int fd;
  do {
    fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SessionNote(std::string("console ") + path + " refused: " + std::strerror(errno));
    return -1;
  }
  if (!isatty(fd)) {
    SessionNote(std::string("console ") + path + " refused: " + KindOf(fd));
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

LocalConsole::LocalConsole(const Choice& choice, ScreenModel& screen) : screen_(screen) {
  int console_fd = -1;
  if (choice.setting && *choice.setting) {
    if (std::strcmp(choice.setting, "none") != 0) {
      own_fd_ = OpenConsoleTerminal(choice.setting);
      console_fd = own_fd_;
    }
  } else if (!choice.stdout_is_line && isatty(STDOUT_FILENO)) {
    console_fd = STDOUT_FILENO;
  }

  if (console_fd >= 0) {
    console_ = std::make_unique<TerminalConsole>(console_fd);
    // The keyboard is the console terminal's input: standard input when the console is
    // standard output and standard input is a terminal too. It is never anything but a
    // terminal, so it cannot be a device that is always readable.
    const int key_fd =
        console_fd == STDOUT_FILENO && isatty(STDIN_FILENO) ? STDIN_FILENO : console_fd;
    auto keyboard = std::make_unique<PosixKeyboard>(key_fd);
    terminal_keyboard_ = keyboard.get();
    keyboard_ = std::move(keyboard);
    return;
  }
  keyboard_ = std::make_unique<NullKeyboard>();
  if (choice.transcript_fd >= 0 && !isatty(choice.transcript_fd)) {
    auto transcript = std::make_unique<PlainTextLog>(choice.transcript_fd);
    screen.SetListener(transcript.get());
    console_ = std::move(transcript);
  } else {
    console_ = std::make_unique<NullConsole>();
  }
}

LocalConsole::~LocalConsole() {
  screen_.SetListener(nullptr);
  keyboard_.reset();
  console_.reset();
  if (own_fd_ >= 0) close(own_fd_);
}

void LocalConsole::Restore(const ScreenModel& screen) {
  console_->Restore(screen);
  if (terminal_keyboard_) terminal_keyboard_->Restore();
}

}  // namespace tarnwick
