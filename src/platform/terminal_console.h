#ifndef TARNWICK_PLATFORM_TERMINAL_CONSOLE_H_
#define TARNWICK_PLATFORM_TERMINAL_CONSOLE_H_

#include <termios.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/screen_model.h"

namespace tarnwick {

// Mirrors the screen model on a terminal: its 25 rows at the terminal's top-left corner, the
// palette colours as SGR colours (foreground 0-7 as 30-37, 8-15 as the bright 90-97,
// background as 40-47), every cell's byte as its CP437 glyph in UTF-8, and the terminal's
// cursor at the model's cursor (column 80 while the model's cursor is behind column 80).
// Bytes of the model never reach the terminal as control codes. Only rows that changed since
// the last refresh are drawn again. No alternate screen is used, so the last screen stays
// visible after exit.
//
// Output goes through a non-blocking descriptor of its own for the same terminal (when the
// terminal can be opened again), so a terminal that stops taking output holds a refresh at
// most `stall_ms` milliseconds. What it did not take is sent first at the next refresh (which
// draws nothing new while the terminal still does not take it), so the terminal never gets a
// sequence or a glyph broken off.
class TerminalConsole : public ConsoleOutput {
 public:
  // `fd` is the console terminal (not owned; it must stay open while this object lives).
  // Remembers the terminal's settings, registers them with its reset text for the fatal-signal
  // path, then clears the terminal and homes the cursor.
  // REQUIRES: made before the keyboard on the same terminal puts it in raw mode, since the
  // settings remembered here are the ones a fatal signal gives back.
  explicit TerminalConsole(int fd, int stall_ms = 2000);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void Refresh(const ScreenModel& screen) override;
  // Draws what is left to draw, then resets colours and the scrolling region, shows the
  // cursor and puts it on a new line below row 25. Later calls, and later refreshes, do
  // nothing.
  void Restore(const ScreenModel& screen) override;

  // The text that gives the terminal back (written by Restore and on a fatal signal).
  static const char* ResetText();

 private:
  // Writes `bytes` after what is still unsent; true when nothing is left unsent.
  bool Send(std::string_view bytes);

  int fd_;
  int out_fd_;
  bool own_out_fd_ = false;
  int stall_ms_;
  struct termios saved_ = {};
  bool restored_ = false;
  std::string unsent_;  // output the terminal did not take yet

  // What the terminal shows, as far as this object has drawn it.
  bool shown_valid_ = false;
  std::array<std::array<Cell, ScreenModel::kCols>, ScreenModel::kRows> shown_;
  uint64_t shown_generation_ = 0;
  int shown_row_ = 0;
  int shown_col_ = 0;
};

}  // namespace tarnwick

#endif  // TARNWICK_PLATFORM_TERMINAL_CONSOLE_H_
