// The terminal console's output read back through a real terminal emulator (libvterm).

#include "screen/terminal_console.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>

#include "host/signals.h"
#include "screen/screen_model.h"

namespace tarnwick {
namespace {

// A terminal one row taller than the PC screen, so the cursor left below row 25 shows.
constexpr int kTermRows = 26;

class Terminal {
 public:
  explicit Terminal(int rows = kTermRows, int cols = ScreenModel::kCols)
      : vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    state_ = vterm_obtain_state(vt_);
    static const VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks cb = {};
      cb.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
        if (prop == VTERM_PROP_CURSORVISIBLE)
          static_cast<Terminal*>(user)->cursor_visible_ = val->boolean;
        return 1;
      };
      return cb;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Terminal() { vterm_free(vt_); }

  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  void Resize(int rows, int cols) { vterm_set_size(vt_, rows, cols); }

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
  screen.Write(
      "\x1b[2J\x1b[31m\x07\x08\x0a\x0d\x1b]0;title\x07\x9b"
      "1m");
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

// True when `bytes` ends between two of the console's pieces: no escape sequence and no
// UTF-8 glyph is left unfinished.
bool EndsCleanly(const std::string& bytes) {
  size_t esc = bytes.rfind('\x1b');
  if (esc != std::string::npos) {
    bool finished = false;
    for (size_t i = esc + 2; i < bytes.size() && !finished; ++i) {
      finished = bytes[i] >= 0x40 && bytes[i] <= 0x7e;
    }
    if (!finished) return false;
  }
  // The last glyph's lead byte says how many bytes it has.
  size_t i = bytes.size();
  size_t continuation = 0;
  while (i > 0 && (static_cast<uint8_t>(bytes[i - 1]) & 0xC0) == 0x80) --i, ++continuation;
  if (i == 0) return continuation == 0;
  const uint8_t lead = static_cast<uint8_t>(bytes[i - 1]);
  const size_t want = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  return continuation == want;
}

// A terminal that takes no output never holds a refresh: what it does not take is dropped,
// apart from the bytes that finish the sequence or glyph cut short, and once it takes output
// again the whole screen is drawn anew.
TEST_F(ConsoleTest, StalledTerminalNeverHoldsARefreshAndIsRedrawnWhole) {
  fcntl(write_fd(), F_SETPIPE_SZ, 4096);
  TerminalConsole console(write_fd());
  Drain();
  ScreenModel screen;
  auto fill = [&screen](int round) {
    for (int row = 1; row <= 25; ++row) {
      screen.Locate(row, 1);
      screen.SetColor((row + round) % 16, row % 8);
      screen.Write(std::string(80, static_cast<char>(round % 2 ? '\xcd' : '\xba')));
    }
  };
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < 50; ++round) {
    fill(round);
    console.Refresh(screen);  // far more than the pipe holds, and nobody reads it
  }
  // The old console waited up to two seconds per refresh here; this one never waits.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(console.redraw_owed());

  fcntl(write_fd(), F_SETPIPE_SZ, 1 << 20);
  std::string stalled = Drain();
  EXPECT_LE(stalled.size(), 4096u);
  console.Refresh(screen);
  const std::string after = Drain();
  // The first bytes after the stall finish what was cut off; then the screen is cleared.
  const size_t clear = after.find("\x1b[0m\x1b[r\x1b[H\x1b[2J");
  ASSERT_NE(clear, std::string::npos);
  EXPECT_TRUE(EndsCleanly(stalled + after.substr(0, clear)));
  EXPECT_FALSE(console.redraw_owed());
  ExpectMirrors(screen);
}

// Restore gives up on a terminal that takes nothing after a short, bounded wait.
TEST_F(ConsoleTest, RestoreWaitsOnlyBrieflyForAStalledTerminal) {
  fcntl(write_fd(), F_SETPIPE_SZ, 4096);
  TerminalConsole console(write_fd());
  ScreenModel screen;
  for (int row = 1; row <= 25; ++row) {
    screen.Locate(row, 1);
    screen.Write(std::string(80, '\xcd'));
  }
  const auto start = std::chrono::steady_clock::now();
  console.Restore(screen);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// The console on a pty of a given size, read back through a terminal of that size.
class SizedConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct winsize ws = {};
    ws.ws_row = 20;
    ws.ws_col = 60;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    fcntl(master_, F_SETFL, O_NONBLOCK);
    term_.Resize(20, 60);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }
  void Drain() {
    char buf[8192];
    ssize_t n;
    while ((n = read(master_, buf, sizeof buf)) > 0) term_.Feed(std::string(buf, n));
  }
  void Resize(int rows, int cols) {
    struct winsize ws = {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
    term_.Resize(rows, cols);
    raise(SIGWINCH);  // the test is not in the pty's session, so the kernel tells nobody
  }
  std::string TermRow(int row, int cols) {
    std::string text;
    for (int col = 1; col <= cols; ++col) text += term_.Glyph(row, col);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  // A screen as the door leaves it in a listing: the status bar on rows 24-25, 23 numbered
  // rows of 80 columns above it, the cursor on row 23.
  static void Fill(ScreenModel& screen) {
    screen.SetWindow(1, 23);
    for (int row = 1; row <= 25; ++row) {
      screen.Locate(row, 1);
      std::string text = (row >= 24 ? "bar " : "row ") + std::to_string(row);
      text.resize(80, '.');
      screen.Write(text);
    }
    screen.Locate(23, 7);
  }

  int master_ = -1;
  int slave_ = -1;
  Terminal term_{20, 60};
};

// A terminal smaller than the screen keeps the status bar on its bottom rows and the rows
// nearest the cursor above it, cropped to its width, with nothing wrapped.
TEST_F(SizedConsoleTest, SmallTerminalKeepsTheStatusBarAndTheCursorsRows) {
  TerminalConsole console(slave_);
  ScreenModel screen;
  Fill(screen);
  console.Refresh(screen);
  Drain();
  EXPECT_EQ(console.view_rows(), 20);
  EXPECT_EQ(console.view_cols(), 60);
  EXPECT_EQ(TermRow(19, 60), "bar 24" + std::string(54, '.'));
  EXPECT_EQ(TermRow(20, 60), "bar 25" + std::string(54, '.'));
  for (int t = 1; t <= 18; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(TermRow(t, 60),
              "row " + std::to_string(t + 5) + std::string(t + 5 < 10 ? 55 : 54, '.'));
  }
  EXPECT_EQ(term_.Cursor().row, 17);  // model row 23
  EXPECT_EQ(term_.Cursor().col, 6);

  // Near the top the view starts at row 1.
  screen.Locate(3, 1);
  console.Refresh(screen);
  Drain();
  EXPECT_EQ(TermRow(1, 60).substr(0, 5), "row 1");
  EXPECT_EQ(TermRow(18, 60).substr(0, 6), "row 18");
  EXPECT_EQ(TermRow(19, 60).substr(0, 6), "bar 24");
  EXPECT_EQ(term_.Cursor().row, 2);
}

// A resize redraws the whole screen for the new size.
TEST_F(SizedConsoleTest, ResizeRedrawsTheWholeScreen) {
  TerminalConsole console(slave_);
  ScreenModel screen;
  Fill(screen);
  console.Refresh(screen);
  Drain();

  Resize(30, 100);
  console.Refresh(screen);  // nothing changed in the model
  Drain();
  EXPECT_EQ(console.view_rows(), 25);
  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(TermRow(row, 100), screen.RowText(row));
  }
  EXPECT_EQ(term_.Cursor().row, 22);

  Resize(12, 40);
  console.Refresh(screen);
  Drain();
  EXPECT_EQ(TermRow(11, 40), "bar 24" + std::string(34, '.'));
  EXPECT_EQ(TermRow(10, 40).substr(0, 6), "row 23");
  EXPECT_EQ(TermRow(1, 40).substr(0, 6), "row 14");
}

}  // namespace
}  // namespace tarnwick
