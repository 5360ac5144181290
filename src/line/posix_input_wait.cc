#include "line/posix_input_wait.h"

#include <poll.h>

#include <initializer_list>

#include "host/signals.h"

namespace tarnwick {

void PosixInputWait::Wait(int keyboard_fd, int line_fd, int timeout_ms) {
  struct pollfd fds[3];
  nfds_t count = 0;
  for (int fd : {keyboard_fd, line_fd, SignalWakeFd()}) {
    if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
  }
  // EINTR and readiness both end the wait; the caller looks at what arrived.
  poll(fds, count, timeout_ms < 0 ? -1 : timeout_ms);
}

}  // namespace tarnwick
