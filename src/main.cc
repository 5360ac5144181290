// Builds the real platform pieces and runs one call. The exit status is always 0.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/door.h"
#include "platform/local_console.h"
#include "platform/posix_clock.h"
#include "platform/posix_dos_files.h"
#include "platform/posix_input_wait.h"
#include "platform/posix_serial_kit.h"
#include "platform/screen_model.h"
#include "platform/signals.h"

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
  ScreenModel screen;
  LocalConsole::Choice choice;
  choice.setting = std::getenv("TARNWICK_CONSOLE");
  choice.stdout_is_line = stdio_line || stdout_is_line;
  choice.transcript_fd = stdio_line ? STDERR_FILENO : STDOUT_FILENO;
  LocalConsole local(choice, screen);

  PosixSerialKit serial;
  PosixClock clock;
  PosixDosFiles files;
  PosixInputWait wait;
  Platform platform{screen,  local.console(), local.keyboard(), serial, clock, files, wait,
                    ::getenv, EndingSignal};
  {
    Door door(platform);
    door.Run();
  }
  local.Restore(screen);
  RestoreAllTerminals();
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
