// The caller's line as bytes: reading what has come, writing with the send stall bound, and
// the carrier.
#include "line/line_device.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>

#include "host/clock.h"
#include "host/signals.h"

namespace tarnwick {
namespace {

constexpr int kDrainStepMs = 10;

}  // namespace

int64_t LineDevice::NowMs() const {
  return static_cast<int64_t>(std::floor(clock_.SteadySeconds() * 1000.0));
}

void LineDevice::AddNote(const std::string& text) {
  if (!note_.empty()) note_ += "; ";
  note_ += text;
}

size_t LineDevice::Read(char* buffer, size_t size) {
  if (!open_ || lost_) return 0;
  ssize_t got;
  do {
    got = read(read_fd_, buffer, size);
  } while (got < 0 && errno == EINTR);
  if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
    lost_ = true;  // end of input, an I/O error or a reset: the far end has hung up
    return 0;
  }
  return got < 0 ? 0 : static_cast<size_t>(got);
}

void LineDevice::FlushQueuedInput() {
  if (open_ && !lost_ && termios_fd_ >= 0 && termios_fd_ == read_fd_) tcflush(read_fd_, TCIFLUSH);
}

bool LineDevice::CarrierGone() {
  if (!modem_lines_) return false;
  int bits = 0;
  if (ioctl(termios_fd_, TIOCMGET, &bits) != 0) return true;
  return (bits & TIOCM_CAR) == 0;
}

void LineDevice::SendWhatFits(std::string_view bytes) {
  if (bytes.empty() || write_fd_ < 0) return;
  ssize_t ignored = write(write_fd_, bytes.data(), bytes.size());  // non-blocking: what fits
  (void)ignored;
}

size_t LineDevice::Send(const char* data, size_t size, int64_t close_deadline_ms) {
  if (!open_ || lost_) return 0;
  if (CarrierGone()) {
    lost_ = true;
    return 0;
  }
  size_t done = 0;
  auto deadline_from_now = [&] {
    const int64_t deadline = NowMs() + send_timeout_ms_;
    return close_deadline_ms >= 0 ? std::min(deadline, close_deadline_ms) : deadline;
  };
  int64_t deadline = deadline_from_now();
  while (done < size) {
    ssize_t wrote = write(write_fd_, data + done, size - done);
    if (wrote > 0) {
      done += static_cast<size_t>(wrote);
      deadline = deadline_from_now();
      if (CarrierGone()) {
        lost_ = true;
        break;
      }
    } else if (wrote < 0 && errno == EINTR) {
      continue;
    } else if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const WriteWait waited = WaitWritable(deadline);
      // A signal ends the send with the rest unsent; what it means is the door's decision.
      if (waited == WriteWait::kSignal) break;
      if (waited == WriteWait::kGone || waited == WriteWait::kStalled) {
        stalled_ = waited == WriteWait::kStalled;
        lost_ = true;
        break;
      }
    } else {
      lost_ = true;  // EPIPE, EIO and the like: nobody is there to take it
      break;
    }
  }
  return done;
}

LineDevice::Stepped LineDevice::SendStep(const char* data, size_t size, size_t most_per_write,
                                         int64_t step_end_ms, size_t& sent,
                                         int64_t& ended_ms) {
  sent = 0;
  ended_ms = step_end_ms;
  if (!open_ || lost_) return Stepped::kLost;
  // Once the line was found writable and then took nothing, the rest of the step only waits
  // out its time: a descriptor that stays writable must not keep the wait awake.
  bool watch_line = true;
  bool found_writable = false;
  for (;;) {
    const size_t before = sent;
    // Each write that the line takes whole lets the next be twice as large: a line that keeps
    // taking soon gets large writes again.
    size_t most = most_per_write;
    while (sent < size) {
      const size_t piece = most > 0 ? std::min(most, size - sent) : size - sent;
      const ssize_t wrote = write(write_fd_, data + sent, piece);
      if (wrote > 0) {
        sent += static_cast<size_t>(wrote);
        if (static_cast<size_t>(wrote) == piece) most *= 2;
      } else if (wrote < 0 && errno == EINTR) {
        continue;
      } else if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        break;
      } else {
        lost_ = true;  // EPIPE, EIO and the like: nobody is there to take it
        return Stepped::kLost;
      }
    }
    if (CarrierGone()) {
      lost_ = true;
      return Stepped::kLost;
    }
    const int64_t now = NowMs();
    ended_ms = now;
    if (sent == size) {
      full_since_ms_ = -1;
      return Stepped::kAllSent;
    }
    if (sent > before || full_since_ms_ < 0) full_since_ms_ = now;
    if (found_writable && sent == before) watch_line = false;
    if (now - full_since_ms_ >= send_timeout_ms_) {
      stalled_ = true;
      lost_ = true;
      return Stepped::kLost;
    }
    if (now >= step_end_ms) return Stepped::kStepOver;
    int64_t until = std::min(step_end_ms, full_since_ms_ + send_timeout_ms_);
    // DCD wakes nothing: look at it again now and then while the line is stuck.
    if (carrier_wake_armed_) until = std::min(until, now + carrier_check_ms_);
    found_writable = false;
    switch (WaitOn(watch_line ? write_fd_ : -1, POLLOUT, until)) {
      case Waited::kReady: found_writable = true; break;
      case Waited::kTimedOut: break;
      case Waited::kSignal: return Stepped::kSignal;
      case Waited::kGivenUp: return Stepped::kLost;
    }
  }
}

size_t LineDevice::Queued() const {
  unsigned long request = 0;
  switch (write_side_) {
    case WriteSide::kOther: return 0;
    case WriteSide::kTerminal: request = TIOCOUTQ; break;
    case WriteSide::kPipe: request = FIONREAD; break;
    case WriteSide::kLocalSocket:
    case WriteSide::kSocket: request = SIOCOUTQ; break;
  }
  int queued = 0;
  if (write_fd_ < 0 || ioctl(write_fd_, request, &queued) != 0 || queued < 0) return 0;
  return static_cast<size_t>(queued);
}

LineDevice::WriteWait LineDevice::WaitWritable(int64_t deadline_ms) {
  for (;;) {
    if (CarrierGone()) return WriteWait::kGone;
    if (NowMs() >= deadline_ms) return WriteWait::kStalled;
    // DCD wakes nothing: look at it again now and then while the line is stuck.
    const int64_t until =
        carrier_wake_armed_ ? std::min(deadline_ms, NowMs() + carrier_check_ms_) : deadline_ms;
    switch (WaitOn(write_fd_, POLLOUT, until)) {
      // Writable, or an error or hang-up that the next write reports.
      case Waited::kReady: return WriteWait::kWritable;
      case Waited::kSignal: return WriteWait::kSignal;
      case Waited::kGivenUp: return WriteWait::kGone;
      case Waited::kTimedOut: break;
    }
  }
}

bool LineDevice::RunWaitHook() {
  last_hook_ms_ = NowMs();
  if (!hook_.while_waiting || !hook_.while_waiting()) return false;
  // The door gives the line up (the sysop hung up): nothing more goes out or is waited for.
  given_up_ = true;
  lost_ = true;
  return true;
}

LineDevice::Waited LineDevice::WaitOn(int fd, short events, int64_t deadline_ms) {
  const bool hook = static_cast<bool>(hook_.while_waiting);
  const int64_t interval = std::max(1, hook_.interval_ms);
  for (;;) {
    if (given_up_) return Waited::kGivenUp;
    int64_t now = NowMs();
    if (hook && now - last_hook_ms_ >= interval) {
      if (RunWaitHook()) return Waited::kGivenUp;
      now = NowMs();
    }
    if (deadline_ms >= 0 && now >= deadline_ms) return Waited::kTimedOut;
    const int64_t to_deadline = deadline_ms >= 0 ? deadline_ms - now : INT_MAX;
    int64_t timeout = to_deadline;
    if (hook) timeout = std::min(timeout, std::max<int64_t>(0, last_hook_ms_ + interval - now));
    // poll() passes over an entry whose descriptor is negative.
    struct pollfd fds[3] = {{fd, events, 0},
                            {SignalWakeFd(), POLLIN, 0},
                            {hook && hook_.wake_fd ? hook_.wake_fd() : -1, POLLIN, 0}};
    const int ready = poll(fds, 3, static_cast<int>(std::min<int64_t>(timeout, INT_MAX)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Waited::kReady;  // nothing to wait on: the caller's next call reports the error
    }
    // The poll's own time passing counts, whatever the clock says.
    if (ready == 0 && deadline_ms >= 0 && timeout == to_deadline) return Waited::kTimedOut;
    if (fds[0].revents != 0) return Waited::kReady;
    if (fds[1].revents != 0) return Waited::kSignal;
    if (fds[2].revents != 0 && RunWaitHook()) return Waited::kGivenUp;
  }
}

void LineDevice::DrainOutput(int drain_ms) {
  const int64_t deadline = NowMs() + drain_ms;
  while (NowMs() < deadline) {
    int queued = 0;
    if (ioctl(termios_fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
    if (CarrierGone()) return;
    // A signal that asks the process to end, or the door giving the line up, cuts it short.
    if (WaitOn(-1, 0, std::min(deadline, NowMs() + kDrainStepMs)) != Waited::kTimedOut) return;
  }
}

int LineDevice::WaitTimeoutMs() const {
  if (!open_ || lost_ || !carrier_wake_armed_) return -1;
  const int64_t left = carrier_check_ms_ - (NowMs() - last_carrier_check_ms_);
  return static_cast<int>(std::clamp<int64_t>(left, 0, carrier_check_ms_));
}

}  // namespace tarnwick
