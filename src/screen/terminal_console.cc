#include "screen/terminal_console.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "host/posix_clock.h"
#include "host/signals.h"

namespace tarnwick {
namespace {

// SGR colour digit of each PC palette colour (the PC puts blue at 1, the terminal red).
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Reset attributes, the whole screen as scrolling region (this also homes the cursor), show
// the cursor, and leave it on a new line below the 25 rows (on a shorter terminal, below its
// last row).
constexpr char kResetText[] = "\x1b[0m\x1b[r\x1b[?25h\x1b[25;1H\r\n";
// Resets attributes and the scrolling region, homes the cursor and clears the terminal.
constexpr char kClearText[] = "\x1b[0m\x1b[r\x1b[H\x1b[2J";

// Counts SIGWINCHs; each console compares it with the count it last acted on.
std::atomic<int> g_resizes{0};

void OnResize(int) { g_resizes.fetch_add(1, std::memory_order_relaxed); }

void InstallResizeHandler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnResize;
  // Reads and writes go on; a wait for input (poll) still returns, so the door redraws.
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
}

void AppendNumber(std::string& out, int value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) out += digits[--n];
}

void AppendSgr(std::string& out, const Cell& cell) {
  int fg = cell.fg & 15;
  out += "\x1b[0;";
  AppendNumber(out, (fg < 8 ? 30 : 90) + kAnsiOfPc[fg & 7]);
  out += ';';
  AppendNumber(out, 40 + kAnsiOfPc[cell.bg & 7]);
  out += 'm';
}

void AppendCursorTo(std::string& out, int row, int col) {
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, col);
  out += 'H';
}

// The bytes that finish what the first `written` bytes of `bytes` left unfinished: the rest of
// an escape sequence (ours are ESC [ parameters and one final byte, all short) or of a UTF-8
// glyph. Empty when the cut fell between two of them.
std::string_view Unfinished(std::string_view bytes, size_t written) {
  if (written == 0 || written >= bytes.size()) return {};
  const size_t look_back = std::min<size_t>(written, 24);
  for (size_t i = written; i-- > written - look_back;) {
    if (bytes[i] != '\x1b') continue;
    // The sequence at i ends at the first final byte after "ESC [".
    size_t end = i + 2;
    while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
    if (end >= written) return bytes.substr(written, std::min(end + 1, bytes.size()) - written);
    break;
  }
  size_t end = written;
  while (end < bytes.size() && (static_cast<uint8_t>(bytes[end]) & 0xC0) == 0x80) ++end;
  return bytes.substr(written, end - written);
}

}  // namespace

const char* TerminalConsole::ResetText() { return kResetText; }

TerminalConsole::TerminalConsole(int fd) : fd_(fd), out_(fd) {
  // On a descriptor that is not a terminal this fails and the restore's tcsetattr fails too.
  tcgetattr(fd_, &saved_);
  // Registered under the console's own descriptor: a keyboard registering the descriptor it
  // shares with the caller's console does not replace it, and the fatal-signal path cannot
  // block on a terminal that takes no output.
  RegisterTerminalRestore(out_.fd(), saved_, kResetText);
  InstallResizeHandler();
  seen_resizes_ = g_resizes.load(std::memory_order_relaxed);
  ReadSize();
  Send(kClearText);
}

TerminalConsole::~TerminalConsole() {
  if (!restored_) {
    if (fragment_.empty() || out_.WriteNow(fragment_) == fragment_.size()) {
      out_.WriteNow(kResetText);
    }
    UnregisterTerminalRestore(out_.fd());
  }
}

void TerminalConsole::ReadSize() {
  struct winsize ws = {};
  // A descriptor without a size (a pipe, a terminal that never said) shows the whole screen.
  if (ioctl(fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) {
    ws.ws_row = ScreenModel::kRows;
    ws.ws_col = ScreenModel::kCols;
  }
  term_rows_ = ws.ws_row;
  term_cols_ = ws.ws_col;
  view_rows_ = std::min<int>(term_rows_, ScreenModel::kRows);
  view_cols_ = std::min<int>(term_cols_, ScreenModel::kCols);
}

void TerminalConsole::ChooseView(const ScreenModel& screen) {
  const int rows = view_rows_;
  if (rows >= ScreenModel::kRows) {
    for (int t = 0; t < ScreenModel::kRows; ++t) view_[t] = t + 1;
    view_area_ = ScreenModel::kRows;
    return;
  }
  // The rows below the window (the status bar) keep the terminal's bottom rows; the rows
  // above them show the part of the model that holds the cursor, as near the top as that
  // allows. While the cursor is in the fixed rows the view stays where it was.
  const int fixed = std::min(ScreenModel::kRows - screen.WindowBottom(), rows - 1);
  const int area = rows - fixed;
  const int last = ScreenModel::kRows - fixed;  // last model row of the scrolling part
  const int cursor = screen.CursorRow();
  int first = cursor <= last ? cursor - area + 1 : view_first_;
  first = std::clamp(first, 1, last - area + 1);
  view_first_ = first;
  view_area_ = area;
  for (int t = 0; t < area; ++t) view_[t] = first + t;
  for (int t = 0; t < fixed; ++t) view_[area + t] = last + 1 + t;
}

void TerminalConsole::AppendRow(const ScreenModel::Row& cells, int term_row) {
  AppendCursorTo(draw_, term_row, 1);
  for (int col = 0; col < view_cols_; ++col) {
    const Cell& cell = cells[col];
    if (!have_sgr_ || cell.fg != sgr_.fg || cell.bg != sgr_.bg) {
      AppendSgr(draw_, cell);
      sgr_ = cell;
      have_sgr_ = true;
    }
    const Utf8Glyph& glyph = Cp437Glyph(cell.ch);
    draw_.append(glyph.bytes, glyph.size);
  }
}

void TerminalConsole::Refresh(const ScreenModel& screen) {
  if (restored_) return;
  // A SIGWINCH redraws even when the size reads the same (the terminal may have reflowed);
  // a terminal that is not the door's controlling terminal sends none, so the size is read at
  // every refresh too.
  const int resizes = g_resizes.load(std::memory_order_relaxed);
  const int rows = term_rows_, cols = term_cols_;
  ReadSize();
  if (resizes != seen_resizes_ || rows != term_rows_ || cols != term_cols_) {
    seen_resizes_ = resizes;
    redraw_owed_ = true;
  }
  // What finishes a sequence cut short goes first, so the terminal never sees one broken off.
  if (!fragment_.empty()) {
    fragment_.erase(0, out_.WriteNow(fragment_));
    if (!fragment_.empty()) return;
  }
  const bool whole = redraw_owed_ || draw_all_;
  if (redraw_owed_) {
    // Nothing is built while the terminal still takes nothing.
    if (!out_.Writable(0)) return;
  } else if (screen.Generation() == shown_generation_) {
    return;
  }

  ChooseView(screen);
  draw_.clear();
  if (redraw_owed_) draw_ += kClearText;
  if (whole) have_sgr_ = false;
  bool drew = false;
  for (int t = 1; t <= view_rows_; ++t) {
    const ScreenModel::Row& cells = screen.RowCells(view_[t - 1]);
    ScreenModel::Row& shown = shown_[t - 1];
    if (!whole && std::equal(cells.begin(), cells.begin() + view_cols_, shown.begin())) continue;
    if (!drew) draw_ += "\x1b[?25l";  // hidden while rows are drawn, so it does not flicker
    drew = true;
    AppendRow(cells, t);
    std::copy(cells.begin(), cells.begin() + view_cols_, shown.begin());
  }

  // A cursor in a row the view leaves out shows on the scrolling part's last row.
  int row = view_area_;
  for (int t = 1; t <= view_rows_; ++t) {
    if (view_[t - 1] == screen.CursorRow()) row = t;
  }
  int col = std::min({screen.CursorCol(), ScreenModel::kCols, view_cols_});
  const bool cursor_moved = drew || row != shown_row_ || col != shown_col_;
  shown_generation_ = screen.Generation();
  redraw_owed_ = false;
  draw_all_ = false;
  if (!cursor_moved) return;
  shown_row_ = row;
  shown_col_ = col;
  AppendCursorTo(draw_, row, col);
  if (drew) draw_ += "\x1b[?25h";
  Send(draw_);
}

void TerminalConsole::Restore(const ScreenModel& screen) {
  if (restored_) return;
  const int64_t deadline = MonotonicMs() + kRestoreWaitMs;
  for (;;) {
    Refresh(screen);
    if (!redraw_owed()) break;
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0 || !out_.Writable(static_cast<int>(left))) break;
  }
  if (fragment_.empty()) {
    std::string_view reset = kResetText;
    while (!reset.empty()) {
      reset.remove_prefix(out_.WriteNow(reset));
      const int64_t left = deadline - MonotonicMs();
      if (reset.empty() || left <= 0 || !out_.Writable(static_cast<int>(left))) break;
    }
  }
  restored_ = true;
  UnregisterTerminalRestore(out_.fd());
}

void TerminalConsole::Send(std::string_view bytes) {
  const size_t written = out_.WriteNow(bytes);
  if (written == bytes.size()) return;
  fragment_.assign(Unfinished(bytes, written));
  redraw_owed_ = true;
}

}  // namespace tarnwick
