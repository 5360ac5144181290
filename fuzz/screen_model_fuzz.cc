// Arbitrary writes, line ends, locates, colours and windows on the screen model, followed by
// the plain-text log. Checks the cursor and window invariants after every step.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "screen/plain_log.h"
#include "screen/screen_model.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

int NullFd() {
  // The static is initialised at the first call only, so every input run in one process shares
  // this descriptor instead of opening another.
  static int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarnwick::ScreenModel screen;
  tarnwick::PlainTextLog log(NullFd());
  screen.SetListener(&log);
  size_t i = 0;
  auto next = [&]() -> int { return i < size ? data[i++] : 0; };
  while (i < size) {
    int op = next();
    switch (op % 6) {
      case 0: screen.LineEnd(); break;
      case 1: {
        int row = next() - 100;
        int col = next() - 100;
        screen.Locate(row, col);
        break;
      }
      case 2: {
        int top = next() % 30 - 2;
        int bottom = next() % 30 - 2;
        screen.SetWindow(top, bottom);
        break;
      }
      case 3: {
        int fg = next() - 128;
        int bg = next() - 128;
        screen.SetColor(fg, bg);
        break;
      }
      default: {
        size_t length = static_cast<size_t>(op >> 3);
        if (length > size - i) length = size - i;
        screen.Write(std::string_view(reinterpret_cast<const char*>(data + i), length));
        i += length;
        break;
      }
    }
    Check(screen.CursorRow() >= 1 && screen.CursorRow() <= tarnwick::ScreenModel::kRows);
    Check(screen.CursorCol() >= 1 && screen.CursorCol() <= tarnwick::ScreenModel::kCols + 1);
    Check(screen.WindowTop() >= 1 && screen.WindowTop() <= screen.WindowBottom() &&
          screen.WindowBottom() <= tarnwick::ScreenModel::kRows);
    Check(screen.Foreground() >= 0 && screen.Foreground() <= 15);
    Check(screen.Background() >= 0 && screen.Background() <= 7);
  }
  // Every byte a cell can hold has a glyph: a fact of the table, so it is checked once rather
  // than for each of the 2000 cells of every input.
  static const bool every_byte_has_a_glyph = [] {
    for (int byte = 0; byte < 256; ++byte) {
      Check(!tarnwick::Cp437ToUtf8(static_cast<uint8_t>(byte)).empty());
    }
    return true;
  }();
  (void)every_byte_has_a_glyph;
  for (int row = 1; row <= tarnwick::ScreenModel::kRows; ++row) {
    Check(screen.RowText(row).size() == tarnwick::ScreenModel::kCols);
    for (const tarnwick::Cell& cell : screen.RowCells(row)) Check(cell.fg <= 15 && cell.bg <= 7);
  }
  return 0;
}
