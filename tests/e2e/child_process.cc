/*
 * Runs programs for the tests and talks to them over loopback TCP. A child is forked into its own
 * session with its output in a file, then polled without blocking until its status is collected;
 * from then on its pid is no longer signalled or waited for. RunCommand builds on this with a
 * temporary file for the output. The socket client gathers all received bytes in one growing
 * buffer, which its waits search from a mark, and notes each send beside the buffer's length for
 * failure reports.
 */
#include "e2e/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace tarnwick {
namespace {

// The first entry that starts with "PATH=" wins: "PATH=/usr/bin:/bin" gives "/usr/bin:/bin".
// Without one, a default list is used.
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
    // An empty entry, as in "/bin::/usr/bin", is skipped and not taken as the current directory.
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::string> env,
                           const std::string& dir, const std::string& output_path) {
  if (argv.empty()) throw std::invalid_argument("no program");
  std::string program = argv[0];
  // execve does no PATH search, so the lookup happens here, before the fork, where a missing
  // program can still throw into the test.
  if (program.find('/') == std::string::npos) program = FindInPath(program, PathOf(env));
  if (program.empty()) throw std::runtime_error("not found: " + argv[0]);
  // Close-on-exec drops this descriptor in the new program; the copies dup2 makes on 1 and 2 do
  // not carry the flag and stay open.
  int out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) throw std::runtime_error("cannot create " + output_path);
  pid_ = fork();
  if (pid_ == 0) {
    setsid();
    int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    dup2(null_fd, 0);
    dup2(out, 1);
    dup2(out, 2);
    ExecInDir(program, std::move(argv), std::move(env), dir);
  }
  // Closed before the fork result is checked, so a failed fork does not leak it.
  close(out);
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

void ExecInDir(const std::string& program, std::vector<std::string> argv,
               std::vector<std::string> env, const std::string& dir) {
  // After this a relative `program` is looked up from `dir`. _exit, unlike exit, leaves alone the
  // exit handlers and unflushed buffers the child copied from the test.
  if (chdir(dir.c_str()) != 0) _exit(127);
  std::vector<char*> args;
  // The pointers lead into the strings of `argv` itself, which must not change before execve.
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  execve(program.c_str(), args.data(), envp.data());
  _exit(127);
}

bool ReapIfEnded(pid_t pid, int& status) {
  int raw;
  // waitpid gives 0 while the child runs and -1 on an error; both count as not ended and leave
  // `status` as it was.
  if (waitpid(pid, &raw, WNOHANG) != pid) return false;
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return true;
}

void KillAndReap(pid_t pid) {
  // To kill, 0 means the caller's own process group and -1 every process it may signal, so a pid
  // from a failed fork must stop here.
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

ChildProcess::~ChildProcess() {
  if (!reaped_) KillAndReap(pid_);
}

bool ChildProcess::Reap() {
  // The status can be collected only once, so `reaped_` remembers it for later calls.
  if (!reaped_ && pid_ > 0) reaped_ = ReapIfEnded(pid_, status_);
  return reaped_;
}

int ChildProcess::WaitExit(double timeout_seconds) {
  // A timeout leaves the child running; the destructor ends it.
  return WaitUntil([this] { return Reap(); }, timeout_seconds) ? status_ : -1;
}

void ChildProcess::Signal(int sig) {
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
    // The inner scope destroys the child, killing it after a timeout, before its output is read
    // and the file removed.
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
        // Each attempt gets a new socket, since one whose connect failed is not reliably usable
        // again.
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
  // Noted before sending, with the bytes received so far, so that a report can tell which output
  // came after this step.
  steps_.push_back({received_.size(), "sent \"" + Visible(bytes) + "\""});
  size_t done = 0;
  while (fd_ >= 0 && done < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed far end
    // into an error instead of a SIGPIPE that would end the test.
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
  // Nothing arrived in time, or poll was interrupted: the connection still counts as open.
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
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<int>(timeout_seconds * 1000));
  for (;;) {
    // The whole buffer from the mark is searched each round, so a text split over two reads is
    // found.
    if (received_.find(text, mark_) != std::string::npos) return ::testing::AssertionSuccess();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !Pump(static_cast<int>(left.count()))) {
      return WaitResult(received_.find(text, mark_) != std::string::npos, text, 1, timeout_seconds,
                        received_, steps_);
    }
  }
}

bool LoopbackClient::WaitClosed(double timeout_seconds) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<int>(timeout_seconds * 1000));
  while (!closed_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Bytes that arrive while waiting are still added to `received_`.
    Pump(static_cast<int>(left.count()));
  }
  return true;
}

void LoopbackClient::Close() {
  if (fd_ >= 0) close(fd_);
  // Resetting the descriptor makes a second Close, such as the destructor's, harmless to a new
  // file that got the same number.
  fd_ = -1;
  closed_ = true;
}

int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct sockaddr_in addr {};
  addr.sin_family = AF_INET;
  // Port 0 lets the kernel choose a free port; getsockname then tells which one.
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = -1;
  if (bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<struct sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  // Closing frees the port for the server that is to listen on it.
  close(fd);
  return port;
}

}  // namespace tarnwick
