// Builds the real platform pieces and runs one call. The exit status is always 0.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/door.h"
#include "platform/console.h"
#include "platform/null_keyboard.h"
#include "platform/plain_log.h"
#include "platform/posix_clock.h"
#include "platform/posix_dos_files.h"
#include "platform/posix_input_wait.h"
#include "platform/posix_keyboard.h"
#include "platform/posix_serial_kit.h"
#include "platform/screen_model.h"
#include "platform/signals.h"
#include "platform/terminal_console.h"

extern char** environ;

namespace tarnwick {
namespace {

bool SameDevice(int fd, const char* path) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(path, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// True when a TARNWICK_COM<n> setting makes `fd` (or standard input and output) the caller's
// line, so that it cannot also be the sysop's console.
bool IsCallerLine(int fd, bool* uses_stdio) {
  bool result = false;
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::strncmp(*entry, "TARNWICK_COM", 12) != 0) continue;
    const char* value = std::strchr(*entry, '=');
    if (!value) continue;
    ++value;
    if (std::strcmp(value, "stdio") == 0) {
      *uses_stdio = true;
      result = true;
    } else if (*value && SameDevice(fd, value)) {
      result = true;
    }
  }
  return result;
}

int RunDoor() {
  InstallSignalHandlers();

  bool stdio_line = false;
  const bool stdout_is_line = IsCallerLine(STDOUT_FILENO, &stdio_line);
  const char* console_setting = std::getenv("TARNWICK_CONSOLE");

  int console_fd = -1;
  bool own_console_fd = false;
  if (console_setting && *console_setting) {
    if (std::strcmp(console_setting, "none") != 0) {
      console_fd = open(console_setting, O_RDWR | O_NOCTTY | O_CLOEXEC);
      own_console_fd = console_fd >= 0;
    }
  } else if (!stdio_line && !stdout_is_line && isatty(STDOUT_FILENO)) {
    console_fd = STDOUT_FILENO;
  }

  ScreenModel screen;
  std::unique_ptr<ConsoleOutput> console;
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<PlainTextLog> log;
  if (console_fd >= 0) {
    console = std::make_unique<TerminalConsole>(console_fd);
    // The keyboard is the console terminal's input: standard input when the console is
    // standard output.
    const int key_fd = console_fd == STDOUT_FILENO && isatty(STDIN_FILENO) ? STDIN_FILENO
                                                                            : console_fd;
    keyboard = std::make_unique<PosixKeyboard>(key_fd);
  } else {
    console = std::make_unique<NullConsole>();
    keyboard = std::make_unique<NullKeyboard>();
    const int log_fd = stdio_line ? STDERR_FILENO : STDOUT_FILENO;
    if (!isatty(log_fd)) {
      log = std::make_unique<PlainTextLog>(log_fd);
      screen.SetListener(log.get());
    }
  }

  PosixSerialKit serial;
  PosixClock clock;
  PosixDosFiles files;
  PosixInputWait wait;
  Platform platform{screen,  *console, *keyboard, serial, clock, files, wait,
                    ::getenv, HangupRequested};
  {
    Door door(platform);
    door.Run();
  }
  console->Restore(screen);
  keyboard.reset();
  RestoreAllTerminals();
  if (own_console_fd) close(console_fd);
  return 0;
}

}  // namespace
}  // namespace tarnwick

int main() {
  try {
    tarnwick::RunDoor();
  } catch (...) {
    tarnwick::RestoreAllTerminals();
  }
  return 0;
}
