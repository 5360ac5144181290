#ifndef TARNWICK_TESTS_FAKES_ANSI_COLORS_H_
#define TARNWICK_TESTS_FAKES_ANSI_COLORS_H_

#include <string>

namespace tarnwick {

// The colour prefixes a caller with colour must receive, byte for byte: ESC [1;3n;40m, a bright
// colour on black. Written out here rather than taken from the door, so the tests check them.
inline const std::string kGreen = "\x1b[1;32;40m";
inline const std::string kCyan = "\x1b[1;36;40m";
inline const std::string kRed = "\x1b[1;31;40m";
inline const std::string kYellow = "\x1b[1;33;40m";
inline const std::string kWhite = "\x1b[1;37;40m";

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_FAKES_ANSI_COLORS_H_
