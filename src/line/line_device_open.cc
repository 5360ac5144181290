// Opening and closing the caller's line: which descriptors a port's text names, how they are
// made ready, and how they are given back.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "host/signals.h"
#include "line/line_device.h"

namespace tarnwick {
namespace {

int SetTermios(int fd, const struct termios& settings) {
  int rc;
  do {
    rc = tcsetattr(fd, TCSANOW, &settings);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// A descriptor the door can talk to a caller through: open in the needed direction and a
// terminal or a socket, or a pipe where `pipe_allowed`. Any other file (a regular file, a
// directory, a device that is not a terminal, such as /dev/zero, which is always readable) is
// no line.
bool IsLine(int fd, bool for_reading, bool for_writing, bool pipe_allowed) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  int access = flags & O_ACCMODE;
  if (for_reading && access == O_WRONLY) return false;
  if (for_writing && access == O_RDONLY) return false;
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  if (S_ISSOCK(info.st_mode)) return true;
  if (S_ISFIFO(info.st_mode)) return pipe_allowed;
  return S_ISCHR(info.st_mode) && isatty(fd);
}

// Makes `fd` non-blocking; returns its previous status flags, or -1 when they were not changed.
// The descriptor was handed over and its open file may be the board's too, so the flags are
// registered to be given back on every way out, a fatal signal included.
int MakeNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK)) return -1;
  if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
  RegisterFlagsRestore(fd, flags);
  return flags;
}

// Why a device could not be opened, in the words a sysop looks for.
std::string OpenFailure(int error) {
  switch (error) {
    case ENOENT: return "missing";
    case EACCES:
    case EPERM: return "permission denied";
    case EBUSY: return "busy";
    default: return std::strerror(error);
  }
}

// "HOST:PORT" or "[HOST]:PORT" into its parts; false when either is missing.
bool SplitHostAndPort(std::string_view text, std::string& host, std::string& port) {
  size_t colon;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return false;
    }
    host = std::string(text.substr(1, close - 1));
    colon = close + 1;
  } else {
    colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    host = std::string(text.substr(0, colon));
  }
  port = std::string(text.substr(colon + 1));
  const bool digits = !port.empty() && port.size() <= 5 &&
                      port.find_first_not_of("0123456789") == std::string::npos;
  return !host.empty() && digits && std::stoi(port) > 0 && std::stoi(port) <= 65535;
}

// Connects a non-blocking socket to `address`, waiting at most `timeout_ms` (a signal that asks
// the process to end cuts the wait short). The socket, or -1 with `error` saying why.
int ConnectWithin(const struct addrinfo& address, int timeout_ms, std::string& error) {
  const int fd = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                        address.ai_protocol);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  int rc = connect(fd, address.ai_addr, address.ai_addrlen);
  if (rc != 0 && (errno == EINPROGRESS || errno == EINTR)) {
    struct pollfd fds[2] = {{fd, POLLOUT, 0}, {SignalWakeFd(), POLLIN, 0}};
    int ready;
    do {
      ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    int so_error = 0;
    socklen_t length = sizeof so_error;
    if (ready == 0) {
      so_error = ETIMEDOUT;
    } else if (ready < 0) {
      so_error = errno;
    } else if (fds[0].revents == 0) {
      so_error = EINTR;  // a signal came first
    } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &length) != 0) {
      so_error = errno;
    }
    rc = so_error == 0 ? 0 : -1;
    errno = so_error;
  }
  if (rc != 0) {
    error = std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string SerialDevicePath(int16_t port, const GetEnvFunction& get_env) {
  if (port <= 0) return "";
  const std::string name = LineVariableName(port);
  const char* value = get_env ? get_env(name.c_str()) : nullptr;
  if (value != nullptr && *value != '\0') return value;
  switch (port) {
    case 1:
    case 0x3F8: return "/dev/ttyS0";
    case 2:
    case 0x2F8: return "/dev/ttyS1";
    case 3:
    case 0x3E8: return "/dev/ttyS2";
    case 4:
    case 0x2E8: return "/dev/ttyS3";
    default: return "";
  }
}

int DescriptorLineNumber(std::string_view line) {
  const std::string_view prefix = kDescriptorLinePrefix;
  if (line.substr(0, prefix.size()) != prefix) return -1;
  std::string_view digits = line.substr(prefix.size());
  if (digits.empty() || digits.size() > 9) return -1;
  int fd = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    fd = fd * 10 + (c - '0');
  }
  return fd;
}

namespace {

// How a port's text shows each kind of line: the whole text, its first characters, or any
// text that no other kind claims.
struct LineForm {
  enum class Match { kWhole, kPrefix, kAnyOther };
  Match match;
  std::string_view text;
};

// The form of the kind numbered `value`, or none past the last kind. Every kind has a case:
// a kind added to LineKind without one does not build.
std::optional<LineForm> FormOfKind(int value) {
  using Match = LineForm::Match;
  switch (static_cast<LineKind>(value)) {
    case LineKind::kNone: return LineForm{Match::kWhole, ""};
    case LineKind::kDevice: return LineForm{Match::kAnyOther, ""};
    case LineKind::kStdio: return LineForm{Match::kWhole, kStdioLine};
    case LineKind::kDescriptor: return LineForm{Match::kPrefix, kDescriptorLinePrefix};
    case LineKind::kTcp: return LineForm{Match::kPrefix, kTcpLinePrefix};
  }
  return std::nullopt;
}

}  // namespace

LineKind LineKindOf(std::string_view line) {
  // LineKind numbers its kinds from 0 with no gaps, so counting up reaches every one of them.
  LineKind any_other = LineKind::kDevice;
  for (int value = 0; const std::optional<LineForm> form = FormOfKind(value); ++value) {
    const LineKind kind = static_cast<LineKind>(value);
    switch (form->match) {
      case LineForm::Match::kWhole:
        if (line == form->text) return kind;
        break;
      case LineForm::Match::kPrefix:
        if (line.substr(0, form->text.size()) == form->text) return kind;
        break;
      case LineForm::Match::kAnyOther: any_other = kind; break;
    }
  }
  return any_other;
}

void LineDevice::Open(const std::string& path, const LineRequest& request) {
  Close();
  note_.clear();
  lost_ = false;
  stalled_ = false;
  modem_lines_ = false;
  carrier_wake_armed_ = false;
  open_ = true;
  int terminal_fd = -1;
  switch (LineKindOf(path)) {
    case LineKind::kNone: lost_ = true; break;
    case LineKind::kStdio: AttachStdio(); break;
    case LineKind::kDescriptor: AttachDescriptor(path); break;
    case LineKind::kTcp: Connect(path); break;
    case LineKind::kDevice: OpenDevice(path); break;
  }
  if (lost_) return;
  // Settings apply to the first of the two descriptors that is a terminal.
  terminal_fd = isatty(read_fd_) ? read_fd_ : isatty(write_fd_) ? write_fd_ : -1;
  if (terminal_fd >= 0) ProgramTermios(terminal_fd, request);
  carrier_wake_armed_ = carrier_check_ms_ > 0 && (modem_lines_ || carrier_check_every_line_);
  last_carrier_check_ms_ = NowMs();
}

void LineDevice::OpenDevice(const std::string& path) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    AddNote("cannot open " + path + ": " + OpenFailure(errno));
    lost_ = true;
    return;
  }
  if (!IsLine(fd, true, true, /*pipe_allowed=*/false)) {
    close(fd);
    AddNote(path + " is not a line");
    lost_ = true;
    return;
  }
  // TIOCEXCL keeps out other openers, but not root; the lock keeps out every other door.
  int locked;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0 && errno == EWOULDBLOCK) {
    close(fd);
    AddNote("cannot open " + path + ": busy, another door or program holds it");
    lost_ = true;
    return;
  }
  read_fd_ = write_fd_ = fd;
  owns_fd_ = true;
  exclusive_ = ioctl(fd, TIOCEXCL) == 0;
}

void LineDevice::AttachStdio() {
  if (!IsLine(stdio_read_fd_, true, false, true) || !IsLine(stdio_write_fd_, false, true, true)) {
    AddNote("the standard input and output are not a line");
    lost_ = true;
    return;
  }
  read_fd_ = stdio_read_fd_;
  write_fd_ = stdio_write_fd_;
  saved_read_flags_ = MakeNonBlocking(read_fd_);
  saved_write_flags_ = MakeNonBlocking(write_fd_);
}

void LineDevice::AttachDescriptor(const std::string& line) {
  const int fd = DescriptorLineNumber(line);
  if (fd < 0) {
    AddNote(line + " names no descriptor");
    lost_ = true;
    return;
  }
  if (fcntl(fd, F_GETFD) < 0) {
    AddNote(line + ": the descriptor is not open");
    lost_ = true;
    return;
  }
  if (!IsLine(fd, true, true, /*pipe_allowed=*/true)) {
    AddNote(line + " is not a line open for reading and writing");
    lost_ = true;
    return;
  }
  read_fd_ = write_fd_ = fd;
  saved_read_flags_ = MakeNonBlocking(fd);
}

void LineDevice::Connect(const std::string& line) {
  std::string host, port;
  if (!SplitHostAndPort(std::string_view(line).substr(std::strlen(kTcpLinePrefix)), host, port)) {
    AddNote(line + " names no host and port");
    lost_ = true;
    return;
  }
  struct addrinfo hints {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  struct addrinfo* found = nullptr;
  const int looked_up = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (looked_up != 0) {
    AddNote("cannot connect to " + line + ": " + gai_strerror(looked_up));
    lost_ = true;
    return;
  }
  std::string error = "no address";
  int fd = -1;
  for (struct addrinfo* address = found; address != nullptr && fd < 0; address = address->ai_next) {
    fd = ConnectWithin(*address, kConnectTimeoutMs, error);
  }
  freeaddrinfo(found);
  if (fd < 0) {
    AddNote("cannot connect to " + line + ": " + error);
    lost_ = true;
    return;
  }
  // The door's echo of one key must not wait for the acknowledgement of the last.
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  read_fd_ = write_fd_ = fd;
  owns_fd_ = true;
}

void LineDevice::ProgramTermios(int fd, const LineRequest& request) {
  struct termios present;
  if (tcgetattr(fd, &present) != 0) return;  // not a terminal after all: nothing to program
  saved_termios_ = present;
  termios_fd_ = fd;
  RegisterTerminalRestore(fd, present, nullptr);
  int bits = 0;
  modem_lines_ = ioctl(fd, TIOCMGET, &bits) == 0;

  std::string speed_note;
  struct termios wanted = ProgramLine(present, request, &speed_note);
  if (!speed_note.empty()) AddNote(speed_note);
  if (SetTermios(fd, wanted) != 0) {
    AddNote(std::string("the line refused its settings: ") + std::strerror(errno));
    return;
  }
  struct termios got;
  if (tcgetattr(fd, &got) == 0) {
    std::string missing = LineDifference(wanted, got);
    if (!missing.empty()) AddNote("the line did not take: " + missing);
  }
}

void LineDevice::Close(int drain_ms) {
  if (!open_) return;
  if (termios_fd_ >= 0) {
    if (!lost_ && termios_fd_ == write_fd_ && drain_ms > 0) DrainOutput(drain_ms);
    SetTermios(termios_fd_, saved_termios_);  // fails on a hung-up line, which has nothing left
    UnregisterTerminalRestore(termios_fd_);
  }
  if (exclusive_) ioctl(read_fd_, TIOCNXCL);
  if (owns_fd_) {
    close(read_fd_);  // not retried on EINTR: on Linux the descriptor is gone either way
  } else if (read_fd_ >= 0) {
    // Write side first: when both name one open file, the read side's saved flags are the
    // original ones and must be the last put back.
    if (saved_write_flags_ >= 0) fcntl(write_fd_, F_SETFL, saved_write_flags_);
    if (saved_read_flags_ >= 0) fcntl(read_fd_, F_SETFL, saved_read_flags_);
    UnregisterFlagsRestore(write_fd_);
    UnregisterFlagsRestore(read_fd_);
  }
  open_ = false;
  read_fd_ = write_fd_ = termios_fd_ = -1;
  owns_fd_ = exclusive_ = modem_lines_ = false;
  saved_read_flags_ = saved_write_flags_ = -1;
}

}  // namespace tarnwick
