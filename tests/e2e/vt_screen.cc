/*
 * Replays the bytes through a fresh libvterm terminal and copies its cells out row by row, so no
 * state carries over between calls.
 */
#include "e2e/vt_screen.h"

#include <vterm.h>

namespace tarnwick {

std::vector<std::string> TerminalRows(const std::string& bytes, int rows, int cols) {
  VTerm* vt = vterm_new(rows, cols);
  // With UTF-8 decoding off, a byte such as C4h stays one character instead of opening a
  // multi-byte sequence.
  vterm_set_utf8(vt, 0);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, bytes.data(), bytes.size());
  std::vector<std::string> text(static_cast<size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < cols; ++col) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
      const uint32_t c = cell.chars[0];
      text[static_cast<size_t>(row)] += c == 0 ? ' ' : c < 256 ? static_cast<char>(c) : '?';
    }
  }
  vterm_free(vt);
  return text;
}

}  // namespace tarnwick
