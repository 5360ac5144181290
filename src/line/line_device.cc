// The caller's line as bytes: reading what has come, writing with the send stall bound, and
// the carrier.
#include "line/line_device.h"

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

LineDevice::WriteWait LineDevice::WaitWritable(int64_t deadline_ms) {
  for (;;) {
    if (CarrierGone()) return WriteWait::kGone;
    int64_t left = deadline_ms - NowMs();
    if (left <= 0) return WriteWait::kStalled;
    int timeout = static_cast<int>(std::min<int64_t>(left, INT_MAX));
    // DCD wakes nothing: look at it again now and then while the line is stuck.
    if (carrier_wake_armed_) timeout = std::min(timeout, carrier_check_ms_);
    const bool hook = send_wait_hook_ && send_wait_hook_ms_ > 0;
    if (hook) timeout = std::min(timeout, send_wait_hook_ms_);
    struct pollfd fds[2] = {{write_fd_, POLLOUT, 0}, {SignalWakeFd(), POLLIN, 0}};
    nfds_t count = fds[1].fd >= 0 ? 2 : 1;
    int ready = poll(fds, count, timeout);
    if (ready == 0 && hook) send_wait_hook_();
    if (ready < 0 && errno != EINTR) return WriteWait::kGone;
    // Writable, or an error or hang-up that the next write reports.
    if (ready > 0 && fds[0].revents != 0) return WriteWait::kWritable;
    if (ready > 0 && fds[1].revents != 0) return WriteWait::kSignal;
  }
}

void LineDevice::DrainOutput(int drain_ms) {
  for (int waited = 0; waited < drain_ms; waited += kDrainStepMs) {
    int queued = 0;
    if (ioctl(termios_fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
    if (CarrierGone()) return;
    // A signal that asks the process to end cuts the wait short.
    struct pollfd wake = {SignalWakeFd(), POLLIN, 0};
    if (poll(&wake, wake.fd >= 0 ? 1 : 0, kDrainStepMs) > 0) return;
  }
}

int LineDevice::WaitTimeoutMs() const {
  if (!open_ || lost_ || !carrier_wake_armed_) return -1;
  const int64_t left = carrier_check_ms_ - (NowMs() - last_carrier_check_ms_);
  return static_cast<int>(std::clamp<int64_t>(left, 0, carrier_check_ms_));
}

}  // namespace tarnwick
