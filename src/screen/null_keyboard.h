#ifndef TARNWICK_SCREEN_NULL_KEYBOARD_H_
#define TARNWICK_SCREEN_NULL_KEYBOARD_H_

#include "screen/keyboard.h"

namespace tarnwick {

// The keyboard of a door run without a console: no key is ever pressed.
class NullKeyboard : public Keyboard {
 public:
  std::string ReadNoWait() override { return ""; }
  int WaitFd() const override { return -1; }
  int WaitTimeoutMs() const override { return -1; }
  bool Present() const override { return false; }
  bool NeverPresent() const override { return true; }
};

}  // namespace tarnwick

#endif  // TARNWICK_SCREEN_NULL_KEYBOARD_H_
