/*
 * Puts a terminal into raw mode and turns its input into keys without blocking. ReadNoWait pulls
 * whatever bytes are ready into the decoder and takes one key out, while WaitTimeoutMs tells the
 * caller how soon to ask again. Both measure an unfinished ESC from last_input_ms_, which each
 * successful read renews.
 */
#include "screen/posix_keyboard.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "host/clock.h"
#include "host/signals.h"

namespace tarnwick {

PosixKeyboard::PosixKeyboard(int fd, int esc_timeout_ms, Clock& clock)
    : fd_(fd), esc_timeout_ms_(std::max(1, esc_timeout_ms)), clock_(clock) {
  // A descriptor that is no terminal leaves raw_ false, so Restore does nothing to it.
  if (!isatty(fd_) || tcgetattr(fd_, &saved_) != 0) return;
  RegisterTerminalRestore(fd_, saved_, nullptr);
  struct termios raw = saved_;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  int rc;
  do {
    rc = tcsetattr(fd_, TCSANOW, &raw);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    raw_ = true;
  } else {
    UnregisterTerminalRestore(fd_);
  }
}

PosixKeyboard::~PosixKeyboard() { Restore(); }

void PosixKeyboard::Restore() {
  if (!raw_) return;
  int rc;
  do {
    rc = tcsetattr(fd_, TCSANOW, &saved_);
  } while (rc != 0 && errno == EINTR);
  raw_ = false;
  UnregisterTerminalRestore(fd_);
}

std::string PosixKeyboard::ReadNoWait() {
  std::string key = decoder_.Next();
  if (!key.empty()) return key;
  ReadAvailable();
  key = decoder_.Next();
  // Tested only after reading, so late bytes still complete a sequence: ESC at 1000 ms, then [A
  // found at 1060, gives cursor up. At end of input nothing can follow, so the ESC is released at
  // once.
  if (key.empty() && decoder_.Pending() &&
      (at_end_ || NowMs() - last_input_ms_ >= esc_timeout_ms_)) {
    decoder_.TimeoutPassed();
    key = decoder_.Next();
  }
  return key;
}

int PosixKeyboard::WaitTimeoutMs() const {
  if (decoder_.KeyReady()) return 0;
  if (!decoder_.Pending()) return -1;
  int64_t left = esc_timeout_ms_ - (NowMs() - last_input_ms_);
  // With a 50 ms limit, 20 ms gone leaves 30; 70 gone gives 1, not a negative value that would
  // mean no limit.
  return static_cast<int>(std::clamp<int64_t>(left, 1, esc_timeout_ms_));
}

void PosixKeyboard::ReadAvailable() {
  if (at_end_) return;
  struct pollfd p = {fd_, POLLIN, 0};
  int ready;
  do {
    // The zero timeout keeps the read below from blocking when nothing is waiting.
    ready = poll(&p, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return;
  if (p.revents & POLLNVAL) {
    at_end_ = true;
    return;
  }
  char bytes[256];
  ssize_t n = read(fd_, bytes, sizeof bytes);
  if (n > 0) {
    decoder_.Feed(std::string_view(bytes, static_cast<size_t>(n)));
    last_input_ms_ = NowMs();
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    at_end_ = true;
    // End of input, a hang-up (EIO) or another failure of a terminal that was there; a
    // descriptor never open for reading (EBADF) is no keyboard rather than a lost one.
    gone_ = n == 0 || errno != EBADF;
  }
}

int64_t PosixKeyboard::NowMs() const {
  return static_cast<int64_t>(std::floor(clock_.SteadySeconds() * 1000.0));
}

}  // namespace tarnwick
