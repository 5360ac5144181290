#ifndef TARNWICK_TESTS_E2E_CHILD_PROCESS_H_
#define TARNWICK_TESTS_E2E_CHILD_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/stream_report.h"

namespace tarnwick {

// A program run by a test with a clean environment: standard input from /dev/null, standard
// output and standard error into one file. The destructor kills it if it still runs.
class ChildProcess {
 public:
  // `argv[0]` is looked up in the PATH of `env` when it has no slash.
  ChildProcess(std::vector<std::string> argv, std::vector<std::string> env, const std::string& dir,
               const std::string& output_path);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits for the end; returns the exit status, or -1 on a timeout or a signal.
  int WaitExit(double timeout_seconds);
  // Sends `sig` to the process (only while it has not been reaped).
  void Signal(int sig);
  bool running();
  pid_t pid() const { return pid_; }

 private:
  // Collects the exit status if the process has ended; true once it has.
  bool Reap();

  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
};

// For a forked child: changes to `dir` and runs `program` with `argv` and exactly `env`;
// ends the child with status 127 when either fails. Never returns.
[[noreturn]] void ExecInDir(const std::string& program, std::vector<std::string> argv,
                            std::vector<std::string> env, const std::string& dir);
// Collects the exit status of `pid` if it has ended: true once it has, with `status` its exit
// status, or -1 when a signal ended it.
bool ReapIfEnded(pid_t pid, int& status);
// Kills a child that may still run and waits for it, so that no process outlives its test.
void KillAndReap(pid_t pid);

// Runs a command to its end; `output` gets its standard output and standard error.
// Returns the exit status, or -1 on a timeout (the command is then killed) or a signal.
int RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& dir, std::string& output, double timeout_seconds = 60);

// The full path of `program` in the directories of `path` (colon-separated), or "".
std::string FindInPath(const std::string& program, const std::string& path);

// The whole content of a file, or "" when it cannot be read.
std::string ReadFile(const std::string& path);

// The test's end of a stream socket: a TCP client on 127.0.0.1 (Connect), or an end it already
// holds (a socket pair's, the caller's side of a door's connection). Collects everything the
// other end sends.
class LoopbackClient {
 public:
  LoopbackClient() = default;
  // Takes over `connected_fd`, which is closed with the client.
  explicit LoopbackClient(int connected_fd) : fd_(connected_fd) {}
  ~LoopbackClient();
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  // Connects to `port`, retrying until a server listens there or the timeout passes.
  bool Connect(int port, double timeout_seconds);
  // Sends `bytes`: the next step of the call.
  void Send(const std::string& bytes);
  // Waits until the bytes received after the last Mark() contain `text`; a failure shows the
  // last screen received and the step it came after.
  ::testing::AssertionResult WaitFor(const std::string& text, double timeout_seconds);
  // Waits until the server closes the connection.
  bool WaitClosed(double timeout_seconds);
  // Later WaitFor calls look only at bytes received from now on.
  void Mark() { mark_ = received_.size(); }
  void Close();
  const std::string& received() const { return received_; }
  // For a failure message: the last screen received and the step it came after.
  std::string Report() const { return LastScreen(received_, steps_); }
  int fd() const { return fd_; }

 private:
  // Reads what is there, waiting at most `timeout_ms`; false once the server has closed.
  bool Pump(int timeout_ms);

  int fd_ = -1;
  bool closed_ = false;
  std::string received_;
  size_t mark_ = 0;
  StreamSteps steps_;
};

// A TCP port on 127.0.0.1 for a program that the test starts to listen there: free now, and
// kept from every other test until this test process ends. A port that was merely free a
// moment ago could go to a parallel test's socket before the program binds it; this one lies
// outside the range the kernel picks ports from, and is claimed among the tests that ask here.
// -1 when none is free.
int FreeLoopbackPort();

// Waits until a TCP socket listens on `port` (on any local address), told from /proc/net/tcp
// and tcp6 without connecting: for a client that, unlike LoopbackClient::Connect, tries once.
bool WaitUntilListening(int port, double timeout_seconds);

// Polls `done` every 20 ms until it is true or the timeout passes; returns its last value.
template <typename Predicate>
bool WaitUntil(Predicate done, double timeout_seconds) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<int>(timeout_seconds * 1000));
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_E2E_CHILD_PROCESS_H_
