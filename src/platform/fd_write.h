#ifndef TARNWICK_PLATFORM_FD_WRITE_H_
#define TARNWICK_PLATFORM_FD_WRITE_H_

#include <cstddef>
#include <string_view>

namespace tarnwick {

// Writes all of `data` to `fd`. Waits in poll() whenever the descriptor cannot take more and
// retries EINTR and EAGAIN; gives up when `stall_ms` milliseconds pass without the descriptor
// becoming writable, or on any other error, so a reader that stopped reading never holds the
// program. On a blocking descriptor each write is at most PIPE_BUF bytes after poll() said
// there is room, which a pipe always takes at once. Returns how many bytes were written: all of
// them, unless the descriptor stalled or failed.
size_t WriteBounded(int fd, std::string_view data, int stall_ms);

}  // namespace tarnwick

#endif  // TARNWICK_PLATFORM_FD_WRITE_H_
