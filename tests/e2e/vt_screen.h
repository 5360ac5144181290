#ifndef TARNWICK_TESTS_E2E_VT_SCREEN_H_
#define TARNWICK_TESTS_E2E_VT_SCREEN_H_

#include <string>
#include <vector>

namespace tarnwick {

// What a terminal of `rows` x `cols` shows after receiving `bytes` (read through libvterm, one
// byte per character: the caller's terminal here is an 8-bit one). Each row as text, every
// cell one byte: its character below 256, '?' above; blanks kept.
std::vector<std::string> TerminalRows(const std::string& bytes, int rows = 24, int cols = 80);

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_E2E_VT_SCREEN_H_
