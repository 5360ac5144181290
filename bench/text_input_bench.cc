// Measures how fast TextInput splits a large list-like file into lines.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "dosfs/text_input.h"

int main() {
  // 80-byte CR LF lines, the shape of a board's file list, 64 MiB in all.
  std::string line(78, 'x');
  line += "\r\n";
  std::string chunk;
  for (int i = 0; i < 1024; ++i) chunk += line;
  int fd = memfd_create("text-input-bench", MFD_CLOEXEC);
  if (fd < 0) return 1;
  size_t total = 0;
  while (total < (64u << 20)) {
    if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) return 1;
    total += chunk.size();
  }
  for (int run = 0; run < 3; ++run) {
    if (lseek(fd, 0, SEEK_SET) != 0) return 1;
    tarnwick::TextInput in(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    auto start = std::chrono::steady_clock::now();
    std::string text;
    size_t lines = 0;
    while (in.ReadLine(text)) ++lines;
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("text_input: %zu lines, %.1f MiB in %.3f s: %.0f MiB/s\n", lines, total / 1048576.0,
                seconds, total / 1048576.0 / seconds);
  }
  close(fd);
  return 0;
}
