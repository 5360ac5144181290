#ifndef TARNWICK_SCREEN_KEYBOARD_H_
#define TARNWICK_SCREEN_KEYBOARD_H_

#include <string>

namespace tarnwick {

// The sysop's local keyboard, read without waiting, as the PC's keyboard buffer would be.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // The next key, or "" when none is waiting. A key with a character is that one byte; a
  // cursor, editing or function key is two bytes: 0, then the PC scan code.
  virtual std::string ReadNoWait() = 0;
  // A descriptor that becomes readable when a key may be waiting, or -1 when there is none.
  virtual int WaitFd() const = 0;
  // The longest a wait may block before ReadNoWait must be asked again, in milliseconds, or -1
  // for no limit. Not -1 while a lone ESC waits to be told apart from a key sequence.
  virtual int WaitTimeoutMs() const = 0;
  // True once the keyboard's terminal went away: it hung up, its input ended, or reading it
  // failed. No key can come any more; in a local call that ends the call.
  virtual bool Gone() const { return false; }
  // True while someone can type on it: false with no console, and once it is gone.
  virtual bool Present() const { return WaitFd() >= 0 && !Gone(); }
  // True for a keyboard nobody can ever type on (a call without a console): Present() is false
  // for its whole life.
  virtual bool NeverPresent() const { return false; }
};

}  // namespace tarnwick

#endif  // TARNWICK_SCREEN_KEYBOARD_H_
