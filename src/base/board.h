#ifndef TARNWICK_BASE_BOARD_H_
#define TARNWICK_BASE_BOARD_H_

#include <array>
#include <cstdint>
#include <string>

namespace tarnwick {

constexpr int kMaxBoards = 18;

// One configured file area. A listed board's BoardName is always exactly 40 characters.
struct BoardEntry {
  std::string BoardName;
  std::string BoardFile;
  std::string BoardSysop;
  std::string BoardPhone;
  int16_t BoardColumn = 0;  // 1-based column where file names start; 0 = not given
};

// Entries 1..BoardCount are the boards; entry 0 takes board lines before the first board name.
using BoardTable = std::array<BoardEntry, kMaxBoards + 1>;

}  // namespace tarnwick

#endif  // TARNWICK_BASE_BOARD_H_
