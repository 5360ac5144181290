#ifndef TARNWICK_TESTS_LINE_SAME_TERMIOS_H_
#define TARNWICK_TESTS_LINE_SAME_TERMIOS_H_

#include <termios.h>

#include <cstring>

namespace tarnwick {

// True when every field the kernel reports (flags, line discipline, control characters and
// both speeds) is equal: a line given back exactly as it was found.
inline bool SameTermios(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_line == b.c_line &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_LINE_SAME_TERMIOS_H_
