#ifndef TARNWICK_SCREEN_SCREEN_MODEL_H_
#define TARNWICK_SCREEN_SCREEN_MODEL_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// One character cell of the PC text screen: a CP437 byte and its palette colours.
struct Cell {
  uint8_t ch = ' ';
  uint8_t fg = 7;  // palette 0-15
  uint8_t bg = 0;  // palette 0-7
  bool operator==(const Cell& o) const { return ch == o.ch && fg == o.fg && bg == o.bg; }
};

// Told of what is written, in order, so a plain-text log can follow the local screen.
class ScreenListener {
 public:
  virtual ~ScreenListener() = default;
  virtual void OnText(std::string_view bytes) = 0;  // text written at the cursor
  virtual void OnLineEnd() = 0;                     // a line end
  virtual void OnLocate() = 0;                      // the cursor was put somewhere
  // The text about to be written did not fit in the room left in the row and starts on a new
  // row (no line end). Called before that text's OnText.
  virtual void OnWrap() {}
};

// The 80 x 25 PC text screen as plain values. Rows and columns count from 1.
//
// The cursor is (row, column) with column 1-80, or column 81 right after a character was
// written in column 80: the cursor then stays "behind" it on the same row, the next character
// goes to column 1 of the next row, and a line end from there moves down one row only.
// Write(): when the text is longer than the room left in the row and the cursor is not in
// column 1, the text starts on a new row. Bytes 28, 29, 30, 31 move the cursor right, left, up,
// down instead of showing; 29 in column 1 goes to column 80 of the row above, except on the
// window's top row, where it stays. Every other byte shows as its CP437 glyph.
// A text that holds any of the bytes 28-31 is placed byte by byte and never starts on a new
// row: its width is not known ahead, and the erase text (29, 32, 29) must act on the character
// left of the cursor wherever the cursor stands, in the "behind" column 81 too.
// LineEnd(): column 1 of the next row; on the window's bottom row the window scrolls up one row
// and its bottom row is blanked in the current colours. Rows outside the window never scroll.
//
// The rows are kept in a ring: the screen's row r is stored in slot order_[r - 1], so a scroll
// moves 25 one-byte slot numbers and blanks one row, whatever the window's height; no cell is
// copied. The output of a long listing scrolls once per line.
//
// Text and line ends written while the cursor is inside the window are not put into cells at
// once: they are noted on a tape (the bytes, their colours, the moves down), while the cursor,
// the scroll count and the generation follow at once. The cells are brought up to date from
// the tape whenever they are read (At, RowCells, RowText) and before any other change, and
// then only the rows still in the window are written: the lines of a listing that scrolled
// away before anybody looked cost no cell at all. What is read is always what writing every
// cell at once would have left.
class ScreenModel {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  ScreenModel();

  void SetColor(int fg, int bg);
  int Foreground() const { return fg_; }
  int Background() const { return bg_; }

  // Moves the cursor; values are clamped to the screen.
  void Locate(int row, int col);
  int CursorRow() const { return row_; }
  int CursorCol() const { return col_; }  // 1-81

  void Write(std::string_view text);
  // Writes `text` as the rest of the text the last Write began, so that a text too long to
  // hold, written in pieces, shows as the whole text written at once: Write's rule for a text
  // that does not fit the rest of the row is not applied again at a piece's start.
  void WriteContinued(std::string_view text);
  void LineEnd();

  // The text window (scrolling region). Starts as rows 1-25. Locate()s the cursor to top, 1.
  void SetWindow(int top, int bottom);
  int WindowTop() const { return top_; }
  int WindowBottom() const { return bottom_; }

  using Row = std::array<Cell, kCols>;
  const Cell& At(int row, int col) const { return RowCells(row)[col - 1]; }
  const Row& RowCells(int row) const {
    BringCellsUpToDate();
    return cells_[order_[row - 1]];
  }
  // The row's 80 bytes, trailing blanks included.
  std::string RowText(int row) const;

  void SetListener(ScreenListener* listener) { listener_ = listener; }
  // Bumped on every change, so a renderer can skip refreshes when nothing changed.
  uint64_t Generation() const { return generation_; }
  // How often the window scrolled so far.
  uint64_t Scrolls() const { return scrolls_; }

 private:
  // One step on the tape: a run of text (bytes [offset, offset + size) of the tape's text,
  // none when size is 0) and then, with `down`, a move down to column 1; both in the colours
  // they were written in. A line end right after a text in the same colours is that text's
  // step, so a listed line costs one step.
  struct TapeStep {
    uint32_t offset;
    uint32_t size;
    uint8_t fg;
    uint8_t bg;
    bool down;
  };
  // Where the tape may be played from instead of its start: right after a step that ended in
  // a scroll, with the cursor at the window's bottom row, column 1.
  struct ScrollPoint {
    uint32_t step;     // the index of the next step
    uint64_t scrolls;  // scrolls_ then
  };
  static constexpr size_t kScrollPoints = 32;  // more than the rows of any window
  struct Tape {
    bool running = false;
    int row = 1;  // the cursor where the tape began
    int col = 1;
    uint64_t scrolls = 0;  // scrolls_ then
    std::vector<TapeStep> steps;
    std::string text;      // the steps' bytes: the first text_size of it
    size_t text_size = 0;
    std::array<ScrollPoint, kScrollPoints> points;  // the latest ones, a ring
    size_t point_count = 0;                         // how many were noted
  };
  // The most steps and text bytes a tape holds before it is played into the cells.
  static constexpr size_t kMaxTapeSteps = 4096;
  static constexpr size_t kMaxTapeText = 64 * 1024;

  Row& MutableRow(int row) const { return cells_[order_[row - 1]]; }
  void PutChar(uint8_t ch);
  void PutRun(const uint8_t* bytes, size_t n);  // bytes without cursor moves
  void MoveDown();                              // one row down, scrolling at the window's bottom
  void ScrollUp();
  // A row of blanks in the colours (kept, and made again when the colours changed).
  const Row& BlankRow(uint8_t fg, uint8_t bg) const;
  // Puts a step in the present colours on the tape.
  void AddTapeStep(uint32_t offset, uint32_t size, bool down);
  // A move down at the end of a step on the tape: the cursor's move, and where the tape may be
  // played from when it scrolled.
  void FollowStepDown();
  // Starts a tape when none runs and the cursor is inside the window; true when one runs.
  bool TapeRuns();
  // The cursor's moves of a run of text or a move down, without touching a cell.
  void FollowRun(size_t n);
  void FollowDown();
  // Plays the tape into the cells and ends it.
  void BringCellsUpToDate() const;

  mutable std::array<Row, kRows> cells_;
  mutable std::array<uint8_t, kRows> order_;  // screen row - 1 -> slot in cells_
  mutable Tape tape_;
  int row_ = 1;
  int col_ = 1;
  int fg_ = 7;
  int bg_ = 0;
  int top_ = 1;
  int bottom_ = kRows;
  mutable struct {
    Row row;
    uint8_t fg = 7;
    uint8_t bg = 0;
  } blank_;  // BlankRow's row: blanks of the default colours
  ScreenListener* listener_ = nullptr;
  uint64_t generation_ = 0;
  uint64_t scrolls_ = 0;
};

// The CP437 glyph of a byte as UTF-8 (byte 205 is U+2550). Control bytes 1-31 and 127 are
// the PC's graphic glyphs (1 is U+263A, 13 is U+266A, ...); 0 and 255 show as a blank.
std::string Cp437ToUtf8(uint8_t byte);
// The same glyph without building a string: its UTF-8 bytes and their count (1-3).
struct Utf8Glyph {
  char bytes[3];
  uint8_t size;
};
const Utf8Glyph& Cp437Glyph(uint8_t byte);
// A Unicode code point (up to U+10FFFF) as UTF-8.
std::string CodePointToUtf8(char32_t cp);

}  // namespace tarnwick

#endif  // TARNWICK_SCREEN_SCREEN_MODEL_H_
