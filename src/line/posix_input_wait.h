#ifndef TARNWICK_LINE_POSIX_INPUT_WAIT_H_
#define TARNWICK_LINE_POSIX_INPUT_WAIT_H_

#include "line/input_wait.h"

namespace tarnwick {

// Waits in poll() on the keyboard, the caller's line (either may be -1) and the descriptor
// that a hang-up signal makes readable. A signal that interrupts the wait just ends it.
class PosixInputWait : public InputWait {
 public:
  void Wait(int keyboard_fd, int line_fd, int timeout_ms) override;
};

}  // namespace tarnwick

#endif  // TARNWICK_LINE_POSIX_INPUT_WAIT_H_
