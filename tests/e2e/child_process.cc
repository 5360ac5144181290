/*
 * Runs programs for the end-to-end tests and talks to them over loopback TCP. A child is forked
 * with its output sent to a file, then polled with a non-blocking waitpid until its status is
 * stored; RunCommand wraps that whole cycle and hands back the output. The client gathers what it
 * reads into one growing buffer, which its waits search, and Pump is the one place that reads the
 * socket. The port helpers choose a port for a server and tell when something listens on it.
 */
#include "e2e/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace tarnwick {
namespace {

// The lookup uses the PATH the child will get, not the test's own.
std::string PathOf(const std::vector<std::string>& env) {
  for (const std::string& e : env) {
    if (e.rfind("PATH=", 0) == 0) return e.substr(5);
  }
  return "/usr/bin:/bin";
}

}  // namespace

std::string FindInPath(const std::string& program, const std::string& path) {
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// A file that cannot be opened reads as empty, the same as one with no content.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The program is looked up and the output file opened before the fork, so these failures throw in
// the test; after it, the child can report a failure only by its exit status.
ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::string> env,
                           const std::string& dir, const std::string& output_path) {
  if (argv.empty()) throw std::invalid_argument("no program");
  std::string program = argv[0];
  if (program.find('/') == std::string::npos) program = FindInPath(program, PathOf(env));
  if (program.empty()) throw std::runtime_error("not found: " + argv[0]);
  int out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) throw std::runtime_error("cannot create " + output_path);
  pid_ = fork();
  if (pid_ == 0) {
    // A session of its own leaves the child without the test's controlling terminal.
    setsid();
    int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    dup2(null_fd, 0);
    dup2(out, 1);
    dup2(out, 2);
    ExecInDir(program, std::move(argv), std::move(env), dir);
  }
  close(out);
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

// Never returns: a failed chdir or execve ends the process with 127. The strings are taken by
// value because execve wants writable pointers, and they must stay unchanged once their addresses
// are collected.
void ExecInDir(const std::string& program, std::vector<std::string> argv,
               std::vector<std::string> env, const std::string& dir) {
  if (chdir(dir.c_str()) != 0) _exit(127);
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  execve(program.c_str(), args.data(), envp.data());
  _exit(127);
}

// Leaves `status` alone while the child still runs. A child ended by a signal gives -1, an exit
// gives its code, 0 to 255.
bool ReapIfEnded(pid_t pid, int& status) {
  int raw;
  if (waitpid(pid, &raw, WNOHANG) != pid) return false;
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return true;
}

void KillAndReap(pid_t pid) {
  // To kill(), 0 means the caller's process group and -1 every process it may signal, so neither
  // may get through.
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

ChildProcess::~ChildProcess() {
  if (!reaped_) KillAndReap(pid_);
}

// waitpid yields a child's status only once, so the result is kept, and later calls answer from
// it.
bool ChildProcess::Reap() {
  if (!reaped_ && pid_ > 0) reaped_ = ReapIfEnded(pid_, status_);
  return reaped_;
}

// -1 means either that time ran out or that a signal ended the child; after a timeout the child is
// still running.
int ChildProcess::WaitExit(double timeout_seconds) {
  return WaitUntil([this] { return Reap(); }, timeout_seconds) ? status_ : -1;
}

void ChildProcess::Signal(int sig) {
  // Once reaped, the pid may belong to another process.
  if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

bool ChildProcess::running() { return !Reap(); }

int RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& dir, std::string& output, double timeout_seconds) {
  char templ[] = "/tmp/tarnwick-run-XXXXXX";
  int fd = mkstemp(templ);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  int status;
  {
    // The inner block ends the child's life before the file is read: after a timeout the
    // destructor kills and reaps it, so it writes nothing more.
    ChildProcess child(argv, env, dir, templ);
    status = child.WaitExit(timeout_seconds);
  }
  output = ReadFile(templ);
  unlink(templ);
  return status;
}

LoopbackClient::~LoopbackClient() { Close(); }

bool LoopbackClient::Connect(int port, double timeout_seconds) {
  return WaitUntil(
      [&] {
        // Each try takes a new socket, as one whose connect failed cannot portably be used again.
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        struct sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
          close(fd);
          return false;
        }
        fd_ = fd;
        return true;
      },
      timeout_seconds);
}

void LoopbackClient::Send(const std::string& bytes) {
  steps_.push_back({received_.size(), "sent \"" + Visible(bytes) + "\""});
  size_t done = 0;
  while (fd_ >= 0 && done < bytes.size()) {
    // A send may take only part: if 4 of 10 bytes go, the next starts at offset 4. MSG_NOSIGNAL
    // turns a closed peer into an error instead of a SIGPIPE that would end the test.
    ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

bool LoopbackClient::Pump(int timeout_ms) {
  if (fd_ < 0 || closed_) return false;
  struct pollfd pfd = {fd_, POLLIN, 0};
  int n = poll(&pfd, 1, timeout_ms);
  // A timeout or an interrupted poll still counts as open; the callers' deadlines bound the
  // looping.
  if (n <= 0) return true;
  char buffer[8192];
  ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
  if (got > 0) {
    received_.append(buffer, static_cast<size_t>(got));
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    closed_ = true;
  }
  return !closed_;
}

::testing::AssertionResult LoopbackClient::WaitFor(const std::string& text,
                                                   double timeout_seconds) {
  // With a timeout of 0.05 the deadline is 50 ms away; with 0, only text already received can
  // match, since the socket is not read. A closed connection ends the wait early.
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<int>(timeout_seconds * 1000));
  for (;;) {
    if (received_.find(text, mark_) != std::string::npos) return ::testing::AssertionSuccess();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !Pump(static_cast<int>(left.count()))) {
      return WaitResult(received_.find(text, mark_) != std::string::npos, text, 1, timeout_seconds,
                        received_, steps_);
    }
  }
}

// Bytes that come before the close are still added to `received_`.
bool LoopbackClient::WaitClosed(double timeout_seconds) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<int>(timeout_seconds * 1000));
  while (!closed_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    Pump(static_cast<int>(left.count()));
  }
  return true;
}

void LoopbackClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  closed_ = true;
}

namespace {

// Whether a socket could bind 127.0.0.1:`port` now, as the program the port is meant for will
// (without SO_REUSEADDR, so that a connection still in TIME_WAIT there counts as taken).
bool LoopbackPortIsFree(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  struct sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) == 0;
  // The socket never listened or connected, so closing it frees the port at once.
  close(fd);
  return free;
}

// Claims `port` among the test processes that ask FreeLoopbackPort: a unix socket bound to an
// abstract name made of the port, returned (or -1 when another process holds the name). The
// kernel lets one socket have a name, and lets it go when the socket is closed or the process
// ends.
int ClaimAmongTests(int port) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  const std::string name = "tarnwick-test-port-" + std::to_string(port);
  memcpy(addr.sun_path + 1, name.data(), name.size());  // sun_path[0] == 0: abstract
  // Every byte within the length is part of an abstract name, so it must stop at the text's end:
  // for port 24576, 2 + 1 + 24 = 27.
  const socklen_t length =
      static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + 1 + name.size());
  if (bind(fd, reinterpret_cast<struct sockaddr*>(&addr), length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int FreeLoopbackPort() {
  // The kernel picks the ports of bind(0) and connect() from this range, so a port outside it
  // is taken only by a program asked to bind that very port.
  int low = 32768;
  int high = 60999;
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int from = 0;
  int to = 0;
  if (range >> from >> to) {
    low = from;
    high = to;
  }
  constexpr int kSpan = 8192;
  // With the range 32768 to 60999 the span is 24576 to 32767. If it would reach below 1024, it
  // goes above the range instead, and -1 is returned when it does not fit there either.
  int first = low - kSpan;
  if (first < 1024) first = high + 1;
  if (first + kSpan > 65536) return -1;
  // Each process starts at a place of its own, so that parallel tests seldom meet.
  static std::atomic<int> next{static_cast<int>(getpid() % kSpan)};
  for (int tried = 0; tried < kSpan; ++tried) {
    // With `first` 24576, pid 10000 starts at offset 1808, port 26384; the counter then moves on
    // and wraps within the span.
    const int port = first + next++ % kSpan;
    const int claim = ClaimAmongTests(port);
    // This also passes over ports this process was given earlier, as their claims are still open.
    if (claim < 0) continue;
    // The claim stays open, and the port this process's, until the process ends.
    if (LoopbackPortIsFree(port)) return port;
    close(claim);
  }
  return -1;
}

namespace {

// Whether the kernel's table of TCP sockets (/proc/net/tcp or tcp6) has one listening on `port`.
bool ListensIn(const std::string& table, int port) {
  std::istringstream lines(ReadFile(table));
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    // "  sl  local_address rem_address   st ...": the local address ends in ":PORT" in hex.
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    if (!(fields >> slot >> local >> remote >> state)) continue;
    const size_t colon = local.rfind(':');
    if (colon == std::string::npos || state != "0A") continue;  // 0A: LISTEN
    // For example, "0100007F:1F90" gives 8080. The address itself is not compared, so a listener
    // on any address counts.
    if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) return true;
  }
  return false;
}

}  // namespace

// Reading the tables makes no connection, so the server sees no extra caller. Both are read
// because an IPv6 socket can also take IPv4 connections.
bool WaitUntilListening(int port, double timeout_seconds) {
  return WaitUntil(
      [port] { return ListensIn("/proc/net/tcp", port) || ListensIn("/proc/net/tcp6", port); },
      timeout_seconds);
}

}  // namespace tarnwick
