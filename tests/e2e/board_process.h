#ifndef TARNWICK_TESTS_E2E_BOARD_PROCESS_H_
#define TARNWICK_TESTS_E2E_BOARD_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "e2e/child_process.h"

namespace tarnwick {

// The door started the way a Linux board starts it: with arguments, a clean environment, and
// the caller's connection handed over either as standard input and output or as one
// inherited descriptor (a DOOR32.SYS door). Standard error goes to a file of its own, the way
// a board collects a door's diagnostics. The destructor kills the door if it still runs.
class BoardProcess {
 public:
  struct Options {
    std::string program;            // the program to run; empty: the door's binary
    std::vector<std::string> args;  // after the program name
    std::vector<std::string> env;   // NAME=VALUE; PATH and TZ are added
    std::string dir;                // the current directory of the door
    std::string stderr_path;        // where standard error goes
    // The descriptor, open in this process, that becomes the caller's connection in the door:
    // its standard input and output when `inherit_as` is -1, else descriptor `inherit_as`
    // (standard input and output are then /dev/null and a pipe nobody reads from stays
    // out of it: standard output is /dev/null too).
    int connection = -1;
    int inherit_as = -1;
    // Standard error is the connection too, as inetd starts its programs.
    bool stderr_on_connection = false;
    // A signal (0: none) blocked and raised in the child before exec: the door starts with it
    // pending, as if it had been sent the instant the door began.
    int pending_signal = 0;
  };

  explicit BoardProcess(Options options);
  ~BoardProcess();
  BoardProcess(const BoardProcess&) = delete;
  BoardProcess& operator=(const BoardProcess&) = delete;

  // Waits for the end; the exit status, or -1 on a timeout or a signal.
  int WaitExit(double timeout_seconds);
  // True once the door has ended (it is reaped then).
  bool Ended();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
};

// One end of a caller's connection as the test holds it: what the door sent, and sending.
using CallerEnd = LoopbackClient;

// A connected pair of stream sockets, both close-on-exec: [0] for the test, [1] for the door.
bool SocketPair(int fds[2]);

// A file of `path`'s directory tree, for telling that nothing in it changed: every entry's
// name, size and modification time, one per line, sorted.
std::string TreeListing(const std::string& path);

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_E2E_BOARD_PROCESS_H_
