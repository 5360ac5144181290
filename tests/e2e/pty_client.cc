/*
 * Runs a program on a new pseudo-terminal and plays the user at its keyboard and screen. Typed
 * bytes go to the master side, and output is gathered from it only while one of the waits runs. It
 * piles up in one string, which text searches read from a mark onward.
 */
#include "e2e/pty_client.h"

#include "e2e/child_process.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace tarnwick {

PtyClient::PtyClient(std::vector<std::string> argv) {
  struct winsize size = {25, 80, 0, 0};
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const char* env[] = {"PATH=/usr/local/bin:/usr/bin:/bin", "TERM=vt100", "HOME=/tmp", nullptr};
    // execve does no PATH search, so argv[0] must be a path to the program.
    execve(argv[0].c_str(), args.data(), const_cast<char* const*>(env));
    // _exit skips the exit handlers and stdio buffers that the fork copied from the parent.
    _exit(127);
  }
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
}

PtyClient::~PtyClient() {
  // Once reaped, the pid may belong to another process, so it must not be killed.
  if (!reaped_) KillAndReap(pid_);
  if (master_ >= 0) close(master_);
}

void PtyClient::Type(const std::string& bytes) {
  steps_.push_back({shown_.size(), "typed \"" + Visible(bytes) + "\""});
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part: 3 of 5 bytes leaves done at 3, and the next pass sends the last
    // 2.
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      break;
    }
  }
}

// False means no more output can come: end of file, or a read error such as Linux's EIO once the
// program's side is closed. A timeout gives true, so callers keep their own deadline.
bool PtyClient::Pump(int timeout_ms) {
  struct pollfd pfd = {master_, POLLIN, 0};
  if (poll(&pfd, 1, timeout_ms) <= 0) return true;
  char buffer[8192];
  const ssize_t got = read(master_, buffer, sizeof buffer);
  if (got > 0) {
    shown_.append(buffer, static_cast<size_t>(got));
    return true;
  }
  return got < 0 && (errno == EINTR || errno == EAGAIN);
}

::testing::AssertionResult PtyClient::WaitFor(const std::string& text, double timeout_seconds) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<int>(timeout_seconds * 1000));
  for (;;) {
    if (shown_.find(text, mark_) != std::string::npos) return ::testing::AssertionSuccess();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !Pump(static_cast<int>(left.count()))) {
      return WaitResult(shown_.find(text, mark_) != std::string::npos, text, 1, timeout_seconds,
                        shown_, steps_);
    }
  }
}

int PtyClient::WaitExit(double timeout_seconds) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<int>(timeout_seconds * 1000));
  for (;;) {
    int status;
    if (ReapIfEnded(pid_, status)) {
      reaped_ = true;
      return status;
    }
    // reaped_ stays false here, so the destructor still kills the program.
    if (std::chrono::steady_clock::now() > deadline) return -1;
    Pump(20);  // keep the pty drained so the program is never stuck writing
  }
}

}  // namespace tarnwick
