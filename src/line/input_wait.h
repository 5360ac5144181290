#ifndef TARNWICK_LINE_INPUT_WAIT_H_
#define TARNWICK_LINE_INPUT_WAIT_H_

namespace tarnwick {

// Blocks until the keyboard or the caller's line may have input, a signal arrives, or the
// timeout passes (-1: none). Spurious returns are fine: the caller asks again.
class InputWait {
 public:
  virtual ~InputWait() = default;
  virtual void Wait(int keyboard_fd, int line_fd, int timeout_ms) = 0;
  // A pause: blocks for `timeout_ms` unless the caller's line (-1: none) has news (input or a
  // hang-up), the sysop's keys (`keys_fd`, -1: none; given only in a remote call, where the
  // console's keys are the sysop's own) have input, or a signal arrives first.
  virtual void Pause(int line_fd, int timeout_ms, int keys_fd) {
    Wait(keys_fd, line_fd, timeout_ms);
  }
};

}  // namespace tarnwick

#endif  // TARNWICK_LINE_INPUT_WAIT_H_
