#ifndef TARNWICK_TESTS_FAKES_FAKE_INPUT_WAIT_H_
#define TARNWICK_TESTS_FAKES_FAKE_INPUT_WAIT_H_

#include <functional>
#include <stdexcept>
#include <string>

#include "host/clock.h"
#include "line/input_wait.h"

namespace tarnwick {

// Thrown by FakeInputWait when a test's wait limit is passed: the code under test would
// have waited for input that never comes.
struct WaitedTooOften : std::runtime_error {
  WaitedTooOften() : std::runtime_error("waited for input more often than the test allows") {}
  // The same with where it happened, as the step runner says it.
  explicit WaitedTooOften(const std::string& where)
      : std::runtime_error(where + ": waited for input more often than the test allows") {}
};

// Counts waits and runs an optional callback on each (to feed keys, move a fake clock on or
// hang up the line). Never blocks.
class FakeInputWait : public InputWait {
 public:
  using Callback = std::function<void(int keyboard_fd, int line_fd, int timeout_ms)>;

  void SetCallback(Callback callback) { callback_ = std::move(callback); }
  // The wait after `limit` waits throws WaitedTooOften (negative: no limit).
  void SetLimit(int limit) { limit_ = limit; }

  void Wait(int keyboard_fd, int line_fd, int timeout_ms) override;
  // A pause never counts against the limit. It runs the pause callback, then sleeps on the
  // clock for the whole timeout, or not at all once WakeNow() was called (by the callback,
  // say, after it hung up the line).
  void Pause(int line_fd, int timeout_ms, int keys_fd) override;
  using PauseCallback = std::function<void(int line_fd, int timeout_ms)>;
  void SetPauseCallback(PauseCallback callback) { pause_callback_ = std::move(callback); }
  // The clock a pause sleeps on; none: a pause takes no time.
  void SetClock(Clock* clock) { clock_ = clock; }
  void WakeNow() { woken_ = true; }
  int pauses() const { return pauses_; }

  int calls() const { return calls_; }
  int last_keyboard_fd() const { return last_keyboard_fd_; }
  int last_line_fd() const { return last_line_fd_; }
  int last_timeout_ms() const { return last_timeout_ms_; }

 private:
  Callback callback_;
  PauseCallback pause_callback_;
  Clock* clock_ = nullptr;
  bool woken_ = false;
  int pauses_ = 0;
  int limit_ = -1;
  int calls_ = 0;
  int last_keyboard_fd_ = -1;
  int last_line_fd_ = -1;
  int last_timeout_ms_ = -1;
};

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_FAKES_FAKE_INPUT_WAIT_H_
