#include "host/fd_write.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace tarnwick {
namespace {

int OpenNonBlocking(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) return -1;
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  int out;
  do {
    out = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (out < 0 && errno == EINTR);
  return out;
}

bool IsRegularFile(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

size_t WriteBounded(int fd, std::string_view data, int stall_ms) {
  size_t done = 0;
  while (done < data.size()) {
    struct pollfd p = {fd, POLLOUT, 0};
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

NonBlockingWriter::NonBlockingWriter(int fd) : fd_(fd), out_fd_(fd) {
  int own = OpenNonBlocking(fd_);
  if (own >= 0) {
    out_fd_ = own;
    own_ = true;
  } else {
    toggle_ = !IsRegularFile(fd_);
  }
}

NonBlockingWriter::~NonBlockingWriter() {
  if (own_) close(out_fd_);
}

size_t NonBlockingWriter::WriteNow(std::string_view bytes) {
  int flags = -1;
  if (toggle_) {
    flags = fcntl(out_fd_, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK)) {
      fcntl(out_fd_, F_SETFL, flags | O_NONBLOCK);
    } else {
      flags = -1;
    }
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(out_fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Full (EAGAIN), or hung up (EIO) or gone (EPIPE): the rest is not written.
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) failed_ = true;
      break;
    }
  }
  if (flags >= 0) fcntl(out_fd_, F_SETFL, flags);
  return done;
}

bool NonBlockingWriter::Writable(int timeout_ms) const {
  struct pollfd p = {out_fd_, POLLOUT, 0};
  int ready;
  do {
    ready = poll(&p, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLNVAL));
}

}  // namespace tarnwick
