/*
 * Stands in for waiting without blocking: Wait() throws once its limit is used up, Pause() at most
 * moves a given clock on.
 */
#include "fakes/fake_input_wait.h"

namespace tarnwick {

void FakeInputWait::Wait(int keyboard_fd, int line_fd, int timeout_ms) {
  if (limit_ >= 0 && calls_ >= limit_) throw WaitedTooOften();
  ++calls_;
  last_keyboard_fd_ = keyboard_fd;
  last_line_fd_ = line_fd;
  last_timeout_ms_ = timeout_ms;
  if (callback_) callback_(keyboard_fd, line_fd, timeout_ms);
}

void FakeInputWait::Pause(int line_fd, int timeout_ms, int /*keys_fd*/) {
  ++pauses_;
  // Cleared before the callback, so a WakeNow() from before this pause has no effect.
  woken_ = false;
  if (pause_callback_) pause_callback_(line_fd, timeout_ms);
  if (clock_ && !woken_ && timeout_ms > 0) clock_->Sleep(timeout_ms / 1000.0);
  woken_ = false;
}

}  // namespace tarnwick
