#ifndef TARNWICK_TESTS_E2E_PTY_CLIENT_H_
#define TARNWICK_TESTS_E2E_PTY_CLIENT_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "e2e/stream_report.h"

namespace tarnwick {

// A terminal program (a stock telnet client) run on a pty, as a caller at a terminal runs
// it: the test types into the pty and reads what the program shows. The destructor kills it.
class PtyClient {
 public:
  explicit PtyClient(std::vector<std::string> argv);
  ~PtyClient();
  PtyClient(const PtyClient&) = delete;
  PtyClient& operator=(const PtyClient&) = delete;

  // Types `bytes`: the next step of the call.
  void Type(const std::string& bytes);
  // Waits until what the program showed after the last Mark() contains `text`; a failure shows
  // the last screen and the step it came after.
  ::testing::AssertionResult WaitFor(const std::string& text, double timeout_seconds);
  void Mark() { mark_ = shown_.size(); }
  const std::string& shown() const { return shown_; }
  // For a failure message: the last screen shown and the step it came after.
  std::string Report() const { return LastScreen(shown_, steps_); }
  // Waits for the program to end; its exit status, or -1 on a timeout or a signal.
  int WaitExit(double timeout_seconds);
  pid_t pid() const { return pid_; }

 private:
  bool Pump(int timeout_ms);

  pid_t pid_ = -1;
  int master_ = -1;
  bool reaped_ = false;
  std::string shown_;
  size_t mark_ = 0;
  StreamSteps steps_;
};

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_E2E_PTY_CLIENT_H_
