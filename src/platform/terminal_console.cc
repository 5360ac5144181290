#include "platform/terminal_console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/fd_write.h"
#include "platform/signals.h"

namespace tarnwick {
namespace {

// SGR colour digit of each PC palette colour (the PC puts blue at 1, the terminal red).
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Reset attributes, the whole screen as scrolling region (this also homes the cursor), show
// the cursor, and leave it on a new line below the 25 rows.
constexpr char kResetText[] = "\x1b[0m\x1b[r\x1b[?25h\x1b[25;1H\r\n";

void AppendSgr(std::string& out, const Cell& cell) {
  int fg = cell.fg & 15;
  int fg_code = (fg < 8 ? 30 : 90) + kAnsiOfPc[fg & 7];
  int bg_code = 40 + kAnsiOfPc[cell.bg & 7];
  out += "\x1b[0;" + std::to_string(fg_code) + ";" + std::to_string(bg_code) + "m";
}

void AppendCursorTo(std::string& out, int row, int col) {
  out += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

// A second, non-blocking open of the same terminal or pipe, so that O_NONBLOCK does not
// change the descriptor the program shares with its parent. -1 when that is not possible.
// Regular files are never opened again: a new open would write from the file's start.
int OpenNonBlocking(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) return -1;
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  int out;
  do {
    out = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (out < 0 && errno == EINTR);
  return out;
}

}  // namespace

const char* TerminalConsole::ResetText() { return kResetText; }

TerminalConsole::TerminalConsole(int fd, int stall_ms) : fd_(fd), out_fd_(fd), stall_ms_(stall_ms) {
  // On a descriptor that is not a terminal this fails and the restore's tcsetattr fails too.
  tcgetattr(fd_, &saved_);
  int own = OpenNonBlocking(fd_);
  if (own >= 0) {
    out_fd_ = own;
    own_out_fd_ = true;
  }
  // Registered under the console's own descriptor: a keyboard registering the descriptor it
  // shares with the caller's console does not replace it, and the fatal-signal path cannot
  // block on a terminal that takes no output.
  RegisterTerminalRestore(out_fd_, saved_, kResetText);
  Send("\x1b[0m\x1b[r\x1b[H\x1b[2J");
}

TerminalConsole::~TerminalConsole() {
  if (!restored_) {
    Send(kResetText);
    UnregisterTerminalRestore(out_fd_);
  }
  if (own_out_fd_) close(out_fd_);
}

void TerminalConsole::Refresh(const ScreenModel& screen) {
  if (restored_) return;
  // Output cut short by a stall goes first, so the terminal never sees a sequence broken off.
  if (!unsent_.empty() && !Send("")) return;
  if (shown_valid_ && screen.Generation() == shown_generation_) return;

  std::string rows;
  bool have_sgr = false;
  Cell sgr;
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    auto& shown_row = shown_[row - 1];
    bool changed = !shown_valid_;
    for (int col = 1; col <= ScreenModel::kCols && !changed; ++col) {
      changed = !(shown_row[col - 1] == screen.At(row, col));
    }
    if (!changed) continue;
    AppendCursorTo(rows, row, 1);
    for (int col = 1; col <= ScreenModel::kCols; ++col) {
      const Cell& cell = screen.At(row, col);
      if (!have_sgr || cell.fg != sgr.fg || cell.bg != sgr.bg) {
        AppendSgr(rows, cell);
        sgr = cell;
        have_sgr = true;
      }
      rows += Cp437ToUtf8(cell.ch);
      shown_row[col - 1] = cell;
    }
  }
  int row = screen.CursorRow();
  int col = std::min(screen.CursorCol(), ScreenModel::kCols);
  bool cursor_moved = !shown_valid_ || row != shown_row_ || col != shown_col_;
  // What was built is either written now or queued for the next refresh, so from here on the
  // terminal counts as showing it.
  shown_valid_ = true;
  shown_generation_ = screen.Generation();
  shown_row_ = row;
  shown_col_ = col;
  if (rows.empty() && !cursor_moved) return;

  // The cursor is hidden while rows are drawn, so it does not flicker across the screen.
  std::string bytes = rows.empty() ? std::string() : "\x1b[?25l" + rows;
  AppendCursorTo(bytes, row, col);
  if (!rows.empty()) bytes += "\x1b[?25h";
  Send(bytes);
}

void TerminalConsole::Restore(const ScreenModel& screen) {
  if (restored_) return;
  Refresh(screen);
  Send(kResetText);
  restored_ = true;
  UnregisterTerminalRestore(out_fd_);
}

bool TerminalConsole::Send(std::string_view bytes) {
  unsent_.append(bytes);
  unsent_.erase(0, WriteBounded(out_fd_, unsent_, stall_ms_));
  return unsent_.empty();
}

}  // namespace tarnwick
