#ifndef TARNWICK_FUZZ_MEMORY_FD_H_
#define TARNWICK_FUZZ_MEMORY_FD_H_

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// An in-memory file holding the fuzz input, positioned at its start. A memfd takes any size
// without a second thread, which a pipe would need beyond its buffer.
inline int MemoryFd(const uint8_t* data, size_t size) {
  int fd = memfd_create("tarnwick-fuzz", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
  return fd;
}

#endif  // TARNWICK_FUZZ_MEMORY_FD_H_
