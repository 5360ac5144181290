/*
 * Writes the bytes to an anonymous memfd and rewinds it, closing the descriptor on each failure
 * after its creation.
 */
#include "fakes/memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace tarnwick {

int MemoryFile(std::string_view bytes) {
  int fd = memfd_create("tarnwick-test", MFD_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << "memfd_create: " << errno;
    return -1;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes, so the next one goes on from done.
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ADD_FAILURE() << "write to memfd: " << errno;
      close(fd);
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  // Without the rewind a reader would start at the end and see nothing.
  if (lseek(fd, 0, SEEK_SET) != 0) {
    ADD_FAILURE() << "lseek: " << errno;
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace tarnwick
