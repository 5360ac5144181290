#ifndef TARNWICK_HOST_FD_WRITE_H_
#define TARNWICK_HOST_FD_WRITE_H_

#include <cstddef>
#include <string_view>

namespace tarnwick {

// Writes all of `data` to `fd`. Waits in poll() whenever the descriptor cannot take more and
// retries EINTR and EAGAIN; gives up when `stall_ms` milliseconds pass without the descriptor
// becoming writable, or on any other error, so a reader that stopped reading never holds the
// program for long. On a blocking descriptor each write is at most PIPE_BUF bytes after poll()
// said there is room, which a pipe always takes at once. Returns how many bytes were written:
// all of them, unless the descriptor stalled or failed.
size_t WriteBounded(int fd, std::string_view data, int stall_ms);

// Writes to a descriptor without ever waiting, for output that must not hold the door (the
// sysop's console, the plain-text log). A terminal or pipe is opened a second time,
// non-blocking, so that the descriptor the program shares with its parent keeps its flags;
// where that cannot be done (a socket), the shared descriptor is made non-blocking for each
// write alone. A regular file is written as it is (a new open would write from its start).
class NonBlockingWriter {
 public:
  // `fd` is not owned and must stay open while this object lives.
  explicit NonBlockingWriter(int fd);
  ~NonBlockingWriter();
  NonBlockingWriter(const NonBlockingWriter&) = delete;
  NonBlockingWriter& operator=(const NonBlockingWriter&) = delete;

  // Writes what the descriptor takes now; returns how many bytes went. EINTR is retried; a
  // full descriptor, a hang-up or an error end the write.
  size_t WriteNow(std::string_view bytes);
  // True when the descriptor can take output within `timeout_ms` (0: now).
  bool Writable(int timeout_ms) const;
  // The descriptor written to: the second open, or the one given.
  int fd() const { return out_fd_; }
  // True once a write failed for another reason than a full descriptor (the reader is gone,
  // the terminal hung up).
  bool failed() const { return failed_; }

 private:
  int fd_;
  int out_fd_;
  bool own_ = false;     // out_fd_ is the second open
  bool toggle_ = false;  // the shared descriptor is made non-blocking around each write
  bool failed_ = false;
};

}  // namespace tarnwick

#endif  // TARNWICK_HOST_FD_WRITE_H_
