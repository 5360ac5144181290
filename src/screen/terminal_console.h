#ifndef TARNWICK_SCREEN_TERMINAL_CONSOLE_H_
#define TARNWICK_SCREEN_TERMINAL_CONSOLE_H_

#include <termios.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/fd_write.h"
#include "screen/console.h"
#include "screen/screen_model.h"

namespace tarnwick {

// Mirrors the screen model on a terminal: its 25 rows at the terminal's top-left corner, the
// palette colours as SGR colours (foreground 0-7 as 30-37, 8-15 as the bright 90-97,
// background as 40-47), every cell's byte as its CP437 glyph in UTF-8, and the terminal's
// cursor at the model's cursor (column 80 while the model's cursor is behind column 80).
// Bytes of the model never reach the terminal as control codes. Only rows that changed since
// the last refresh are drawn again. No alternate screen is used, so the last screen stays
// visible after exit.
//
// A terminal smaller than 80 x 25 shows a view of the model: the columns that fit, the rows
// below the output window (the status bar) on its bottom rows, and above them the rows of the
// model nearest the cursor. Every refresh reads the terminal's size; a new size, or a SIGWINCH,
// draws the whole screen again.
//
// The console never holds the door: output goes through a non-blocking descriptor of its own
// for the same terminal, and what the terminal does not take at once is dropped. Only the few
// bytes that finish a sequence or glyph cut short are kept and sent first, so the terminal
// never gets a sequence broken off; once the terminal takes output again, the whole screen is
// drawn anew.
class TerminalConsole : public ConsoleOutput {
 public:
  // The longest Restore() waits, in all, for a terminal that does not take output.
  static constexpr int kRestoreWaitMs = 200;
  // How often a terminal that stopped taking output is tried again while the door waits.
  static constexpr int kRetryMs = 250;

  // `fd` is the console terminal (not owned; it must stay open while this object lives).
  // Remembers the terminal's settings, registers them with its reset text for the fatal-signal
  // path, then clears the terminal and homes the cursor.
  // REQUIRES: made before the keyboard on the same terminal puts it in raw mode, since the
  // settings remembered here are the ones a fatal signal gives back.
  explicit TerminalConsole(int fd);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void Refresh(const ScreenModel& screen) override;
  // Draws what is left to draw, then resets colours and the scrolling region, shows the
  // cursor and puts it on a new line below the screen, waiting at most kRestoreWaitMs for a
  // terminal that does not take output. Later calls, and later refreshes, do nothing.
  void Restore(const ScreenModel& screen) override;
  int RetryMs() const override { return redraw_owed() && !restored_ ? kRetryMs : -1; }

  // The text that gives the terminal back (written by Restore and on a fatal signal).
  static const char* ResetText();

  // True while output was dropped and the terminal is owed a whole new screen.
  bool redraw_owed() const { return redraw_owed_ || !fragment_.empty(); }
  // The terminal's rows and columns in use (at most 25 and 80).
  int view_rows() const { return view_rows_; }
  int view_cols() const { return view_cols_; }

 private:
  void ReadSize();
  // Which model row each terminal row shows.
  void ChooseView(const ScreenModel& screen);
  void AppendRow(const ScreenModel::Row& cells, int term_row);
  // Writes what the terminal takes of `bytes` now; what it does not take is dropped (see the
  // class comment).
  void Send(std::string_view bytes);

  int fd_;
  NonBlockingWriter out_;
  struct termios saved_ = {};
  bool restored_ = false;
  std::string fragment_;      // the end of a sequence or glyph the terminal took only part of
  bool redraw_owed_ = false;  // output was dropped or the size changed: clear, then draw all
  bool draw_all_ = true;      // what the terminal shows is not known: draw every row
  int seen_resizes_ = 0;
  std::string draw_;  // the refresh being built (kept for its capacity)

  // The part of the model the terminal shows: terminal row t shows model row view_[t - 1].
  int term_rows_ = ScreenModel::kRows;
  int term_cols_ = ScreenModel::kCols;
  int view_rows_ = ScreenModel::kRows;
  int view_cols_ = ScreenModel::kCols;
  std::array<int, ScreenModel::kRows> view_{};
  int view_area_ = ScreenModel::kRows;  // terminal rows of the scrolling part, from the top
  int view_first_ = 1;                  // first model row of the scrolling part in a short terminal

  // What the terminal shows, as far as this object has drawn it, by terminal row.
  std::array<ScreenModel::Row, ScreenModel::kRows> shown_;
  uint64_t shown_generation_ = 0;
  int shown_row_ = 0;
  int shown_col_ = 0;
  bool have_sgr_ = false;
  Cell sgr_;
};

}  // namespace tarnwick

#endif  // TARNWICK_SCREEN_TERMINAL_CONSOLE_H_
