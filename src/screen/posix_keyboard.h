#ifndef TARNWICK_SCREEN_POSIX_KEYBOARD_H_
#define TARNWICK_SCREEN_POSIX_KEYBOARD_H_

#include <termios.h>

#include <cstdint>
#include <string>

#include "host/system_clock.h"
#include "screen/key_decoder.h"
#include "screen/keyboard.h"

namespace tarnwick {

// The sysop's keyboard: the console's input descriptor, decoded by KeyDecoder.
//
// When the descriptor is a terminal it is put in raw mode: no echo, bytes as they are typed,
// no signals from keys (Ctrl-C is the byte 3), no flow control (Ctrl-S and Ctrl-Q are keys),
// CR not turned into LF. Output processing is left alone. The settings found are registered
// with the fatal-signal restore before the first change and given back by Restore() and the
// destructor. A descriptor that is not a terminal is read as it is; once it ends (or the
// terminal hangs up) there are no more keys and WaitFd() is -1, so a wait never spins on it,
// and Gone() says so. A descriptor that cannot be read at all (not open for reading) gives no
// keys either, but is not gone: there never was a keyboard to lose.
class PosixKeyboard : public Keyboard {
 public:
  static constexpr int kDefaultEscTimeoutMs = 50;

  // `fd` is not owned and must stay open while this object lives. `esc_timeout_ms`: how long
  // a lone ESC waits for the rest of a sequence before it is the key ESC, measured on `clock`
  // (which must outlive this object).
  explicit PosixKeyboard(int fd, int esc_timeout_ms = kDefaultEscTimeoutMs,
                         Clock& clock = SystemClock());
  ~PosixKeyboard() override;
  PosixKeyboard(const PosixKeyboard&) = delete;
  PosixKeyboard& operator=(const PosixKeyboard&) = delete;

  std::string ReadNoWait() override;
  int WaitFd() const override { return at_end_ ? -1 : fd_; }
  // 0 while a decoded key is buffered, the rest of the ESC wait while a lone ESC is pending,
  // otherwise -1.
  int WaitTimeoutMs() const override;
  bool Gone() const override { return gone_; }

  // Gives the terminal its settings back. Safe to call more than once.
  void Restore();
  // True while the terminal is in raw mode.
  bool raw() const { return raw_; }

 private:
  void ReadAvailable();
  int64_t NowMs() const;

  int fd_;
  int esc_timeout_ms_;
  Clock& clock_;
  bool raw_ = false;
  bool at_end_ = false;
  bool gone_ = false;
  struct termios saved_ = {};
  KeyDecoder decoder_;
  int64_t last_input_ms_ = 0;
};

}  // namespace tarnwick

#endif  // TARNWICK_SCREEN_POSIX_KEYBOARD_H_
