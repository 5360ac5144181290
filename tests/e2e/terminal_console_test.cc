// The terminal console's output read back through a real terminal emulator (libvterm).

#include "platform/terminal_console.h"

#include <fcntl.h>
#include <unistd.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "platform/screen_model.h"
#include "platform/signals.h"

namespace tarnwick {
namespace {

// A terminal one row taller than the PC screen, so the cursor left below row 25 shows.
constexpr int kTermRows = 26;

class Terminal {
 public:
  Terminal() : vt_(vterm_new(kTermRows, ScreenModel::kCols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    state_ = vterm_obtain_state(vt_);
    static const VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks cb = {};
      cb.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
        if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Terminal*>(user)->cursor_visible_ = val->boolean;
        return 1;
      };
      return cb;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Terminal() { vterm_free(vt_); }

  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // Rows and columns from 1, as the model counts them.
  VTermScreenCell CellAt(int row, int col) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
    return cell;
  }
  std::string Glyph(int row, int col) const {
    uint32_t ch = CellAt(row, col).chars[0];
    return ch == 0 ? " " : CodePointToUtf8(ch);
  }
  // True when `color` shows as the terminal's palette colour `index`.
  bool IsPalette(VTermColor color, int index) const {
    VTermColor want;
    vterm_state_get_palette_color(state_, index, &want);
    vterm_screen_convert_color_to_rgb(screen_, &color);
    vterm_screen_convert_color_to_rgb(screen_, &want);
    return color.rgb.red == want.rgb.red && color.rgb.green == want.rgb.green &&
           color.rgb.blue == want.rgb.blue;
  }
  VTermPos Cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    return pos;
  }
  bool cursor_visible() const { return cursor_visible_; }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  VTermState* state_;
  bool cursor_visible_ = true;
};

// The terminal's palette index for a PC colour: the PC swaps red and blue against ANSI.
int PaletteOfPc(int pc) {
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return (pc & 8) + kAnsi[pc & 7];
}

// The console writes into a pipe; the test reads it and feeds the terminal.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe2(fds_, O_CLOEXEC), 0);
    fcntl(fds_[1], F_SETPIPE_SZ, 1 << 20);
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  std::string Drain() {
    std::string out;
    char buf[8192];
    ssize_t n;
    while ((n = read(fds_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    term_.Feed(out);
    return out;
  }
  // Every cell of the model shows as its glyph in its colours, and the cursor is where the
  // model's is.
  void ExpectMirrors(const ScreenModel& screen) {
    int wrong = 0;
    for (int row = 1; row <= ScreenModel::kRows; ++row) {
      for (int col = 1; col <= ScreenModel::kCols; ++col) {
        const Cell& cell = screen.At(row, col);
        VTermScreenCell shown = term_.CellAt(row, col);
        bool same = term_.Glyph(row, col) == Cp437ToUtf8(cell.ch) &&
                    term_.IsPalette(shown.fg, PaletteOfPc(cell.fg)) &&
                    term_.IsPalette(shown.bg, PaletteOfPc(cell.bg)) && !shown.attrs.bold &&
                    !shown.attrs.reverse;
        if (!same && ++wrong <= 5) ADD_FAILURE() << "cell " << row << "," << col;
      }
    }
    EXPECT_EQ(wrong, 0);
    VTermPos cursor = term_.Cursor();
    EXPECT_EQ(cursor.row + 1, screen.CursorRow());
    EXPECT_EQ(cursor.col + 1, std::min(screen.CursorCol(), ScreenModel::kCols));
  }
  int write_fd() const { return fds_[1]; }

  int fds_[2] = {-1, -1};
  Terminal term_;
};

TEST_F(ConsoleTest, ClearsTheTerminalAtStart) {
  term_.Feed("\x1b[1;1Hold text\x1b[10;5Hmore");
  TerminalConsole console(write_fd());
  Drain();
  EXPECT_EQ(term_.Glyph(1, 1), " ");
  EXPECT_EQ(term_.Glyph(10, 5), " ");
  EXPECT_EQ(term_.Cursor().row, 0);
  EXPECT_EQ(term_.Cursor().col, 0);
}

TEST_F(ConsoleTest, ShowsGlyphsColoursAndCursor) {
  TerminalConsole console(write_fd());
  ScreenModel screen;
  screen.Write("\xc9\xcd\xcd\xbb \x01\x0d");  // a box corner, double lines, control glyphs
  screen.Locate(3, 10);
  screen.SetColor(14, 1);
  screen.Write("Hi");
  screen.SetColor(12, 0);
  screen.Write("!");
  screen.SetColor(0, 7);
  screen.Locate(24, 1);
  screen.Write(std::string(78, ' '));
  screen.Locate(24, 5);
  screen.Write("Tarnwick");
  screen.SetColor(7, 0);
  screen.Locate(6, 2);
  console.Refresh(screen);
  Drain();

  EXPECT_EQ(term_.Glyph(1, 1), "\u2554");
  EXPECT_EQ(term_.Glyph(1, 2), "\u2550");
  EXPECT_EQ(term_.Glyph(1, 6), "\u263A");
  EXPECT_EQ(term_.Glyph(1, 7), "\u266A");
  EXPECT_EQ(term_.Glyph(3, 10), "H");
  EXPECT_TRUE(term_.IsPalette(term_.CellAt(3, 10).fg, 11));  // PC yellow: bright ANSI yellow
  EXPECT_TRUE(term_.IsPalette(term_.CellAt(3, 10).bg, 4));   // PC blue: ANSI blue
  EXPECT_TRUE(term_.IsPalette(term_.CellAt(3, 12).fg, 9));   // PC light red
  EXPECT_TRUE(term_.IsPalette(term_.CellAt(24, 5).fg, 0));   // status bar: black on grey
  EXPECT_TRUE(term_.IsPalette(term_.CellAt(24, 5).bg, 7));
  EXPECT_TRUE(term_.cursor_visible());
  ExpectMirrors(screen);
}

// Bytes in the model are glyphs: an escape sequence a caller typed cannot drive the
// sysop's terminal.
TEST_F(ConsoleTest, ControlBytesShowAsGlyphsAndNeverAct) {
  TerminalConsole console(write_fd());
  ScreenModel screen;
  screen.Write("keep");
  screen.Locate(5, 1);
  screen.Write("\x1b[2J\x1b[31m\x07\x08\x0a\x0d\x1b]0;title\x07\x9b" "1m");
  console.Refresh(screen);
  std::string sent = Drain();

  EXPECT_EQ(term_.Glyph(1, 1), "k");  // not cleared
  EXPECT_EQ(term_.Glyph(5, 1), "\u2190");
  EXPECT_EQ(term_.Glyph(5, 2), "[");
  EXPECT_EQ(term_.Glyph(5, 3), "2");
  EXPECT_EQ(term_.Glyph(5, 4), "J");
  EXPECT_EQ(term_.Glyph(5, 10), "\u2022");  // BEL
  EXPECT_EQ(term_.Glyph(5, 11), "\u25D8");  // BS
  ExpectMirrors(screen);
  // Apart from the console's own sequences, no C0 or C1 control byte is sent.
  for (size_t i = 0; i < sent.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(sent[i]);
    if (c == 0x1b) continue;
    EXPECT_GE(c, 0x20) << "at " << i;
    if (c == 0xC2 && i + 1 < sent.size()) {
      EXPECT_GE(static_cast<unsigned char>(sent[i + 1]), 0xA0) << "C1 control at " << i;
    }
  }
}

TEST_F(ConsoleTest, CursorBehindColumn80ShowsInColumn80) {
  TerminalConsole console(write_fd());
  ScreenModel screen;
  screen.Locate(25, 1);
  screen.Write(std::string(80, '='));
  ASSERT_EQ(screen.CursorCol(), 81);
  console.Refresh(screen);
  Drain();
  ExpectMirrors(screen);
  EXPECT_EQ(term_.Glyph(25, 80), "=");
  EXPECT_EQ(term_.Glyph(24, 1), " ");  // the last cell did not scroll the terminal
}

TEST_F(ConsoleTest, RedrawsOnlyRowsThatChanged) {
  TerminalConsole console(write_fd());
  ScreenModel screen;
  screen.Write("first");
  console.Refresh(screen);
  Drain();

  console.Refresh(screen);
  EXPECT_EQ(Drain(), "");  // nothing changed, nothing sent

  screen.SetColor(10, 0);  // a change the terminal cannot show yet
  console.Refresh(screen);
  EXPECT_EQ(Drain(), "");

  screen.Locate(7, 3);
  screen.Write("x");
  console.Refresh(screen);
  std::string sent = Drain();
  EXPECT_NE(sent.find("\x1b[7;1H"), std::string::npos);
  EXPECT_EQ(sent.find("\x1b[1;1H"), std::string::npos);
  EXPECT_EQ(sent.find("\x1b[8;1H"), std::string::npos);
  ExpectMirrors(screen);

  screen.Locate(2, 2);  // only the cursor moves
  console.Refresh(screen);
  EXPECT_EQ(Drain(), "\x1b[2;2H");
}

// Random writes, line ends, moves and windows, refreshed now and then: the terminal always
// shows what the model holds.
TEST_F(ConsoleTest, FollowsARandomSessionExactly) {
  TerminalConsole console(write_fd());
  ScreenModel screen;
  std::mt19937 random(20240314);
  for (int step = 0; step < 3000; ++step) {
    switch (random() % 8) {
      case 0: screen.LineEnd(); break;
      case 1: screen.Locate(1 + random() % 25, 1 + random() % 80); break;
      case 2: screen.SetColor(random() % 16, random() % 8); break;
      case 3:
        if (random() % 20 == 0) screen.SetWindow(1 + random() % 25, 1 + random() % 25);
        break;
      default: {
        std::string text(random() % 90, ' ');
        for (char& c : text) c = static_cast<char>(random() % 256);
        screen.Write(text);
      }
    }
    if (random() % 5 == 0) {
      console.Refresh(screen);
      Drain();
      ExpectMirrors(screen);
      if (HasFailure()) return;
    }
  }
}

TEST_F(ConsoleTest, RestoreLeavesTheScreenAndPutsTheCursorBelowIt) {
  TerminalConsole console(write_fd());
  ScreenModel screen;
  screen.SetWindow(1, 23);
  screen.Locate(24, 5);
  screen.SetColor(0, 7);
  screen.Write("status");
  screen.SetColor(11, 0);
  screen.Locate(10, 1);
  screen.Write("last words");
  console.Restore(screen);  // draws what was not drawn yet
  std::string sent = Drain();

  EXPECT_EQ(term_.Glyph(10, 1), "l");
  EXPECT_EQ(term_.Glyph(24, 5), "s");
  EXPECT_EQ(term_.Cursor().row, kTermRows - 1);  // row 26
  EXPECT_EQ(term_.Cursor().col, 0);
  EXPECT_TRUE(term_.cursor_visible());
  ASSERT_GE(sent.size(), strlen(TerminalConsole::ResetText()));
  EXPECT_EQ(sent.substr(sent.size() - strlen(TerminalConsole::ResetText())),
            TerminalConsole::ResetText());
  // The shell's text after exit comes in the terminal's own colours.
  term_.Feed("$ ");
  VTermScreenCell prompt = term_.CellAt(26, 1);
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&prompt.fg));

  screen.Write("more");
  console.Restore(screen);
  console.Refresh(screen);
  EXPECT_EQ(Drain(), "");
}

TEST_F(ConsoleTest, FatalSignalPathWritesTheResetText) {
  TerminalConsole console(write_fd());
  Drain();
  RestoreAllTerminals();
  EXPECT_EQ(Drain(), TerminalConsole::ResetText());
}

// A terminal that stops taking output holds a refresh only for the stall time; once it
// takes output again, the next refresh draws the whole screen.
TEST_F(ConsoleTest, StalledTerminalDoesNotHoldTheRefresh) {
  fcntl(write_fd(), F_SETPIPE_SZ, 4096);
  TerminalConsole console(write_fd());
  Drain();
  ScreenModel screen;
  for (int row = 1; row <= 25; ++row) {
    screen.Locate(row, 1);
    screen.SetColor(row % 16, row % 8);
    screen.Write(std::string(80, '\xcd'));  // 3 bytes each in UTF-8: far more than the pipe holds
  }
  console.Refresh(screen);  // returns after the stall
  fcntl(write_fd(), F_SETPIPE_SZ, 1 << 20);
  Drain();
  screen.Locate(1, 1);
  console.Refresh(screen);
  Drain();
  ExpectMirrors(screen);
}

}  // namespace
}  // namespace tarnwick
