#include "log/session_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "host/fd_write.h"
#include "host/signals.h"

namespace tarnwick {
namespace {

// A sysop's log that stopped being read must never hold the door for long.
constexpr int kStallMs = 2000;

struct LogState {
  bool configured = false;
  SessionLogSetup setup;
  std::vector<std::string> held;  // lines ending in '\n', for standard error
  std::function<void(const std::string&)> capture;
};

LogState& State() {
  static LogState state;
  return state;
}

std::string Prefix() {
  char stamp[32] = "0000-00-00T00:00:00Z";
  struct timespec now;
  struct tm utc;
  if (clock_gettime(CLOCK_REALTIME, &now) == 0 && gmtime_r(&now.tv_sec, &utc)) {
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  }
  const std::string& node = State().setup.node;
  char pid[32];
  std::snprintf(pid, sizeof pid, " pid=%ld ", static_cast<long>(getpid()));
  return std::string(stamp) + " node=" + (node.empty() ? "-" : LogSafe(node)) + pid;
}

}  // namespace

void ConfigureSessionLog(SessionLogSetup setup) {
  LogState& state = State();
  if (state.setup.file_fd >= 0 && state.setup.file_fd != setup.file_fd) {
    close(state.setup.file_fd);
  }
  state.setup = std::move(setup);
  state.configured = true;
}

namespace {

// As many links as the kernel follows in one path before ELOOP.
constexpr int kMostLinksFollowed = 40;

bool IsSymbolicLink(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// What link `path` points at, as a path from the current directory; "" when it cannot be read.
std::string LinkTarget(const std::string& path) {
  char target[4096];
  const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
  if (length <= 0) return "";
  const std::string named(target, static_cast<size_t>(length));
  if (named[0] == '/') return named;
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? named : path.substr(0, slash + 1) + named;
}

// SessionLogFileError, `links_followed` links down.
int LogFileErrorFollowing(const std::string& path, int links_followed) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return EISDIR;
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
  }
  if (errno != ENOENT) return errno;
  if (IsSymbolicLink(path)) {
    // A link to a missing file: the file it names is the one created.
    if (links_followed >= kMostLinksFollowed) return ELOOP;
    const std::string target = LinkTarget(path);
    if (target.empty()) return ENOENT;
    return LogFileErrorFollowing(target, links_followed + 1);
  }
  // Created at the first call: its directory must take a new entry.
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  if (stat(dir.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  return faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

}  // namespace

int OpenSessionLogFile(const std::string& path) {
  constexpr int kAppend = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY;
  for (;;) {
    int fd = open(path.c_str(), kAppend);
    if (fd >= 0 || errno != ENOENT) {
      // An open that waits (a FIFO with no reader yet) goes on after a signal, unless the
      // signal asks the door to end: then the log cannot be had, and the door does not run.
      if (fd < 0 && errno == EINTR && !HangupRequested()) continue;
      return fd;
    }
    // Missing: created here, with its mode set after the umask has had its say, so the sysop's
    // group can read the records whatever umask the board runs doors under.
    fd = open(path.c_str(), kAppend | O_CREAT | O_EXCL, 0640);
    if (fd >= 0) {
      fchmod(fd, 0640);
      return fd;
    }
    if (errno != EEXIST && errno != EINTR) return -1;
    if (errno == EEXIST && IsSymbolicLink(path)) {
      // A link to a file not there yet: an exclusive create never follows it, so the file is
      // created through it (and the next open finds it whichever door made it).
      fd = open(path.c_str(), kAppend | O_CREAT, 0640);
      if (fd >= 0) fchmod(fd, 0640);
      return fd;
    }
    // Another door created it in between: open it as it is.
  }
}

int SessionLogFileError(const std::string& path) { return LogFileErrorFollowing(path, 0); }

std::string LogFileOpenFailureText(const std::string& path, int error) {
  return "cannot open the log file " + path + " for appending: " + std::strerror(error);
}

std::string LogSafe(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = '?';
  }
  return out;
}

void SessionLine(std::string_view text) {
  LogState& state = State();
  const std::string line = Prefix() + LogSafe(text);
  if (state.capture) {
    state.capture(line);
    return;
  }
  const std::string with_end = line + "\n";
  const bool to_stderr = state.configured ? state.setup.to_stderr : isatty(STDERR_FILENO) == 0;
  if (state.setup.hold_for_stderr) {
    state.held.push_back(with_end);
  } else if (to_stderr) {
    WriteBounded(STDERR_FILENO, with_end, kStallMs);
  }
  if (state.setup.file_fd >= 0) {
    // O_APPEND makes one write() land whole at the end even with other doors appending.
    ssize_t n;
    do {
      n = write(state.setup.file_fd, with_end.data(), with_end.size());
    } while (n < 0 && errno == EINTR);
  }
}

void ReleaseHeldLines() {
  LogState& state = State();
  if (!state.setup.hold_for_stderr) return;
  state.setup.hold_for_stderr = false;
  state.setup.to_stderr = true;
  for (const std::string& line : state.held) WriteBounded(STDERR_FILENO, line, kStallMs);
  state.held.clear();
}

void SessionNote(std::string_view text) { SessionLine(std::string("note: ").append(text)); }

SessionLogCapture::SessionLogCapture(std::function<void(const std::string&)> sink) {
  State().capture = std::move(sink);
}

SessionLogCapture::~SessionLogCapture() { State().capture = nullptr; }

}  // namespace tarnwick
