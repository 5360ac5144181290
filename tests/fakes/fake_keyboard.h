#ifndef TARNWICK_TESTS_FAKES_FAKE_KEYBOARD_H_
#define TARNWICK_TESTS_FAKES_FAKE_KEYBOARD_H_

#include <deque>
#include <string>
#include <string_view>

#include "screen/keyboard.h"

namespace tarnwick {

// A keyboard that tests type into: ReadNoWait() gives the pushed keys in order, then "".
class FakeKeyboard : public Keyboard {
 public:
  // One key: a single byte, or "\0" + scan code for a key without a character.
  void Push(std::string key) { keys_.push_back(std::move(key)); }
  // Every byte of `text` as a key of its own.
  void Type(std::string_view text);
  // A key without a character: 0, then `scan`.
  void PushScan(char scan) { Push(std::string{'\0', scan}); }

  std::string ReadNoWait() override;
  int WaitFd() const override { return -1; }
  int WaitTimeoutMs() const override { return -1; }
  bool Gone() const override { return gone_ && keys_.empty(); }
  // The keyboard's terminal goes away once the pushed keys are read.
  void GoAway() { gone_ = true; }
  bool Present() const override { return present_ && !Gone(); }
  // A door with no console: nobody can type (keys pushed are still handed out).
  void SetPresent(bool present) { present_ = present; }

  size_t Pending() const { return keys_.size(); }
  // How often ReadNoWait() was asked, keys or not.
  int reads() const { return reads_; }

 private:
  std::deque<std::string> keys_;
  int reads_ = 0;
  bool gone_ = false;
  bool present_ = true;
};

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_FAKES_FAKE_KEYBOARD_H_
