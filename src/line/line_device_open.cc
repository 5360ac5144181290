// Opening and closing the caller's line: which descriptors a port's text names, how they are
// made ready, and how they are given back.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
  given_up_ = false;
  last_hook_ms_ = NowMs();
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
  full_since_ms_ = -1;
  write_side_ = WriteSide::kOther;
  struct stat info;
  if (isatty(write_fd_)) {
    write_side_ = WriteSide::kTerminal;
  } else if (fstat(write_fd_, &info) == 0) {
    if (S_ISFIFO(info.st_mode)) write_side_ = WriteSide::kPipe;
    if (S_ISSOCK(info.st_mode)) {
      struct sockaddr_storage address {};
      socklen_t length = sizeof address;
      const bool local = getsockname(write_fd_, reinterpret_cast<struct sockaddr*>(&address),
                                     &length) == 0 &&
                         address.ss_family == AF_UNIX;
      write_side_ = local ? WriteSide::kLocalSocket : WriteSide::kSocket;
    }
  }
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

// One address of a tcp: line's host, as the lookup's child process hands it over.
struct LineDevice::Address {
  int family = 0;
  int socktype = 0;
  int protocol = 0;
  socklen_t length = 0;
  struct sockaddr_storage address {};
};

namespace {

// One of getaddrinfo's answers as an Address; false for one that does not fit.
bool AddressOf(const struct addrinfo& answer, LineDevice::Address& address) {
  if (answer.ai_addrlen > sizeof address.address) return false;
  address.family = answer.ai_family;
  address.socktype = answer.ai_socktype;
  address.protocol = answer.ai_protocol;
  address.length = answer.ai_addrlen;
  memcpy(&address.address, answer.ai_addr, answer.ai_addrlen);
  return true;
}

// Writes all of `data` to the pipe; a lookup's child has nothing else to do meanwhile.
void WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<size_t>(n);
  }
}

// The lookup's child: the answer on `fd` (getaddrinfo's result, then each address), then exit.
[[noreturn]] void LookUpInChild(LineDevice::LookupFunction lookup, const std::string& host,
                                const std::string& port, int fd) {
  // The door's handlers would restore the door's terminals from here: the child has none.
  DefaultSignalHandlers();
  // Nobody waits for an answer once the door has gone.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  struct addrinfo hints {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  struct addrinfo* found = nullptr;
  const int result = lookup(host.c_str(), port.c_str(), &hints, &found);
  WriteAll(fd, &result, sizeof result);
  LineDevice::Address address;
  for (struct addrinfo* a = result == 0 ? found : nullptr; a != nullptr; a = a->ai_next) {
    if (AddressOf(*a, address)) WriteAll(fd, &address, sizeof address);
  }
  _exit(0);
}

// Waits for the child to end; it was killed or has answered, so this does not wait long.
void Reap(pid_t child) {
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool LineDevice::LookUp(const std::string& host, const std::string& port, int64_t deadline_ms,
                        std::vector<Address>& found, std::string& error) {
  // An address written as numbers needs no resolver: it is read here at once.
  if (lookup_ == nullptr) {
    struct addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    struct addrinfo* numeric = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &numeric) == 0) {
      Address address;
      for (struct addrinfo* a = numeric; a != nullptr; a = a->ai_next) {
        if (AddressOf(*a, address)) found.push_back(address);
      }
      freeaddrinfo(numeric);
      if (!found.empty()) return true;
    }
  }
  // getaddrinfo() cannot be interrupted or given a time limit, and a resolver that never
  // answers holds it for half a minute and more: a name is looked up in a child process,
  // abandoned when the time is up, an ending signal comes or the door gives the line up.
  int answer[2];
  if (pipe2(answer, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return false;
  }
  const LookupFunction lookup = lookup_ ? lookup_ : &getaddrinfo;
  const pid_t child = fork();
  if (child == 0) {
    close(answer[0]);
    LookUpInChild(lookup, host, port, answer[1]);
  }
  close(answer[1]);
  if (child < 0) {
    error = std::strerror(errno);
    close(answer[0]);
    return false;
  }
  std::string bytes;
  Waited waited = Waited::kReady;
  for (;;) {
    waited = WaitOn(answer[0], POLLIN, deadline_ms);
    if (waited != Waited::kReady) break;
    char chunk[4096];
    const ssize_t n = read(answer[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the child has said all and ended
    bytes.append(chunk, static_cast<size_t>(n));
  }
  close(answer[0]);
  if (waited != Waited::kReady) kill(child, SIGKILL);
  Reap(child);
  switch (waited) {
    case Waited::kReady: break;
    case Waited::kTimedOut: error = "the name lookup took too long"; return false;
    case Waited::kSignal: error = "a signal ended the name lookup"; return false;
    case Waited::kGivenUp: error = "the sysop hung up during the name lookup"; return false;
  }
  int result = 0;
  if (bytes.size() < sizeof result) {
    error = "the name lookup failed";
    return false;
  }
  memcpy(&result, bytes.data(), sizeof result);
  if (result != 0) {
    error = gai_strerror(result);
    return false;
  }
  for (size_t at = sizeof result; at + sizeof(Address) <= bytes.size(); at += sizeof(Address)) {
    Address address;
    memcpy(&address, bytes.data() + at, sizeof address);
    found.push_back(address);
  }
  if (found.empty()) error = "no address";
  return !found.empty();
}

int LineDevice::ConnectBy(const Address& address, int64_t deadline_ms, std::string& error) {
  const int fd =
      socket(address.family, address.socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.protocol);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  int rc = connect(fd, reinterpret_cast<const struct sockaddr*>(&address.address), address.length);
  if (rc != 0 && (errno == EINPROGRESS || errno == EINTR)) {
    int so_error = 0;
    socklen_t length = sizeof so_error;
    switch (WaitOn(fd, POLLOUT, deadline_ms)) {
      case Waited::kReady:
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &length) != 0) so_error = errno;
        break;
      case Waited::kTimedOut: so_error = ETIMEDOUT; break;
      case Waited::kSignal: so_error = EINTR; break;  // a signal came first
      case Waited::kGivenUp: so_error = ECANCELED; break;
    }
    rc = so_error == 0 ? 0 : -1;
    errno = so_error;
  }
  if (rc != 0) {
    error = given_up_ ? "the sysop hung up during the connection" : std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

void LineDevice::Connect(const std::string& line) {
  std::string host, port;
  if (!SplitHostAndPort(std::string_view(line).substr(std::strlen(kTcpLinePrefix)), host, port)) {
    AddNote(line + " names no host and port");
    lost_ = true;
    return;
  }
  // One time limit for the whole connection: the lookup and every address it gives.
  const int64_t deadline = NowMs() + connect_timeout_ms_;
  std::vector<Address> addresses;
  std::string error;
  int fd = -1;
  if (LookUp(host, port, deadline, addresses, error)) {
    for (const Address& address : addresses) {
      fd = ConnectBy(address, deadline, error);
      // Only a refusal or a failure of that address leaves time for the next one.
      if (fd >= 0 || given_up_ || HangupRequested() || NowMs() >= deadline) break;
    }
  }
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
