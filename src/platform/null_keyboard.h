#ifndef TARNWICK_PLATFORM_NULL_KEYBOARD_H_
#define TARNWICK_PLATFORM_NULL_KEYBOARD_H_

#include "platform/keyboard.h"

namespace tarnwick {

// The keyboard of a door run without a console: no key is ever pressed.
class NullKeyboard : public Keyboard {
 public:
  std::string ReadNoWait() override { return ""; }
  int WaitFd() const override { return -1; }
  int WaitTimeoutMs() const override { return -1; }
};

}  // namespace tarnwick

#endif  // TARNWICK_PLATFORM_NULL_KEYBOARD_H_
