/*
 * Sends a buffer to a descriptor in rounds of poll and write until it is done, stalled or failed.
 */
#include "platform/fd_write.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tarnwick {

size_t WriteBounded(int fd, std::string_view data, int stall_ms) {
  size_t done = 0;
  while (done < data.size()) {
    struct pollfd p = {fd, POLLOUT, 0};
    // The wait starts anew each round, so a slow reader that keeps taking bytes can hold the call
    // longer than stall_ms in all.
    int ready = poll(&p, 1, stall_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) break;  // stalled
    if (p.revents & (POLLERR | POLLNVAL)) break;
    size_t chunk = std::min<size_t>(data.size() - done, PIPE_BUF);
    ssize_t n = write(fd, data.data() + done, chunk);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      break;
    }
  }
  return done;
}

}  // namespace tarnwick
