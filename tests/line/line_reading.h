#ifndef TARNWICK_TESTS_LINE_LINE_READING_H_
#define TARNWICK_TESTS_LINE_LINE_READING_H_

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "line/posix_serial_kit.h"

namespace tarnwick {

// How long a line test waits for bytes that should come at once.
inline constexpr int kPatienceMs = 5000;

inline bool Readable(int fd, int timeout_ms) {
  struct pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) > 0;
}

// Reads up to `want` bytes from a descriptor, waiting for each; fewer when it goes quiet.
inline std::string ReadFd(int fd, size_t want) {
  std::string got;
  char chunk[4096];
  while (got.size() < want && Readable(fd, kPatienceMs)) {
    ssize_t n = read(fd, chunk, std::min(sizeof chunk, want - got.size()));
    if (n <= 0) break;
    got.append(chunk, static_cast<size_t>(n));
  }
  return got;
}

// Reads up to `want` bytes through the kit, the way the door does: ask, wait on WaitFd, ask.
inline std::string ReadKit(PosixSerialKit& kit, size_t want) {
  std::string got;
  while (got.size() < want) {
    if (kit.SerialDataWaiting()) {
      got.push_back(static_cast<char>(kit.SerialReadChar()));
    } else if (kit.WaitFd() < 0 || !Readable(kit.WaitFd(), kPatienceMs)) {
      break;
    }
  }
  return got;
}

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_LINE_LINE_READING_H_
