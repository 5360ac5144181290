#ifndef TARNWICK_PLATFORM_INPUT_WAIT_H_
#define TARNWICK_PLATFORM_INPUT_WAIT_H_

namespace tarnwick {

// Blocks until the keyboard or the caller's line may have input, a signal arrives, or the
// timeout passes (-1: none). Spurious returns are fine: the caller asks again.
class InputWait {
 public:
  virtual ~InputWait() = default;
  virtual void Wait(int keyboard_fd, int line_fd, int timeout_ms) = 0;
};

}  // namespace tarnwick

#endif  // TARNWICK_PLATFORM_INPUT_WAIT_H_
