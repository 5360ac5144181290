#include "screen/screen_model.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tarnwick {
namespace {

constexpr uint8_t kCursorRight = 28;
constexpr uint8_t kCursorLeft = 29;
constexpr uint8_t kCursorUp = 30;
constexpr uint8_t kCursorDown = 31;

bool IsCursorMove(uint8_t ch) { return ch >= kCursorRight && ch <= kCursorDown; }

// Whether any byte of the text is a cursor move (28-31: the bytes whose top six bits are
// 000111), eight bytes at a time: a listing writes every line through here.
bool HoldsCursorMove(const uint8_t* bytes, size_t size) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  size_t i = 0;
#ifdef __SSE2__
  // Sixteen bytes at a time where the processor has SSE2 (every x86-64 one).
  const __m128i top_six = _mm_set1_epi8(static_cast<char>(0xFC));
  const __m128i moves = _mm_set1_epi8(0x1C);
  // The compares are gathered and looked at once: a cursor move is rare, and a listed line is
  // looked at whole anyway.
  auto moves_in = [&](size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    return _mm_cmpeq_epi8(_mm_and_si128(v, top_six), moves);
  };
  if (size >= 16) {
    __m128i found = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) found = _mm_or_si128(found, moves_in(i));
    // The last bytes: the last sixteen, looked at again in part.
    if (i != size) found = _mm_or_si128(found, moves_in(size - 16));
    return _mm_movemask_epi8(found) != 0;
  }
#endif
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    // A byte is zero here exactly where it is 28-31; the usual test for a zero byte follows.
    const uint64_t x = (word & (0xFC * kOnes)) ^ (0x1C * kOnes);
    if (((x - kOnes) & ~x & (0x80 * kOnes)) != 0) return true;
  }
  for (; i < size; ++i) {
    if (IsCursorMove(bytes[i])) return true;
  }
  return false;
}

// Puts `n` bytes into the cells from `cell` on, in the colours of `blank` (a blank row in
// them): the colours are copied whole, then the characters put in.
void PutCells(Cell* cell, const ScreenModel::Row& blank, const uint8_t* bytes, size_t n) {
  std::memcpy(static_cast<void*>(cell), &blank[0], n * sizeof(Cell));
  for (size_t i = 0; i < n; ++i) cell[i].ch = bytes[i];
}

// Unicode code points of the 256 CP437 glyphs as the PC's text mode draws them. 0 and 255
// (a no-break space on the PC) are drawn as plain blanks.
constexpr char16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 0-7
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 8-15
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 16-23
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 24-31
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 32-39
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B,
    0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063,
    0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B,
    0x007C, 0x007D, 0x007E, 0x2302,                                  // 120-127
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 128-135
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4,
    0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 160-167
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556,  // 176-183
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C,
    0x2500, 0x253C, 0x255E, 0x255F,  // 192-199
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B,  // 208-215
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 224-231
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264,
    0x2320, 0x2321, 0x00F7, 0x2248,  // 240-247
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x0020,
};

// The glyphs' UTF-8 bytes, worked out once, when the program is compiled. Every CP437 glyph
// is below U+10000, so it takes at most three bytes.
struct GlyphTable {
  Utf8Glyph glyph[256];
};

constexpr GlyphTable MakeGlyphTable() {
  GlyphTable table{};
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = kCp437[b];
    Utf8Glyph& g = table.glyph[b];
    if (cp < 0x80) {
      g.bytes[0] = static_cast<char>(cp);
      g.size = 1;
    } else if (cp < 0x800) {
      g.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
      g.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
      g.size = 2;
    } else {
      g.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
      g.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      g.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
      g.size = 3;
    }
  }
  return table;
}

constexpr GlyphTable kGlyphs = MakeGlyphTable();

}  // namespace

// Cursor moves at the edges, for the bytes whose edge behaviour the PC leaves open:
// - 28 (right) in column 80, or behind it, goes to column 1 of the row below, mirroring 29;
//   on the window's bottom row (and on row 25) it stays where it is.
// - 29 (left) from the behind state goes to column 80: the character left of the cursor is
//   the one just written there.
// - 30 (up) and 31 (down) keep the column (the behind state becomes column 80, since it
//   belongs to the row it was reached on) and stay where they are on the window's top row
//   and bottom row (and on rows 1 and 25).
// No cursor move ever scrolls. A cursor outside the window (the status bar rows) moves by
// the same rules; a line end there goes one row down, or stays on row 25, and never scrolls.

ScreenModel::ScreenModel() {
  for (int r = 0; r < kRows; ++r) order_[r] = static_cast<uint8_t>(r);
}

void ScreenModel::SetColor(int fg, int bg) {
  // The PC attribute holds 4 bits of foreground and 3 of background; higher bits meant blink.
  fg_ = fg & 15;
  bg_ = bg & 7;
  ++generation_;
}

void ScreenModel::Locate(int row, int col) {
  BringCellsUpToDate();
  row_ = std::clamp(row, 1, kRows);
  col_ = std::clamp(col, 1, kCols);
  ++generation_;
  if (listener_) listener_->OnLocate();
}

void ScreenModel::SetWindow(int top, int bottom) {
  BringCellsUpToDate();
  top_ = std::clamp(top, 1, kRows);
  bottom_ = std::clamp(bottom, top_, kRows);
  Locate(top_, 1);
}

void ScreenModel::Write(std::string_view text) {
  if (text.empty()) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const size_t size = text.size();
  const bool has_moves = HoldsCursorMove(bytes, size);
  // Cursor moves are placed byte by byte on the cells themselves.
  if (has_moves) {
    BringCellsUpToDate();
  } else {
    TapeRuns();
  }
  size_t room = static_cast<size_t>(kCols + 1 - col_);  // 0 in the behind state
  if (!has_moves && col_ != 1 && size > room) {
    if (listener_) listener_->OnWrap();
    MoveDown();
    col_ = 1;
  }
  if (listener_) listener_->OnText(text);
  ++generation_;
  if (!has_moves) return PutRun(bytes, size);

  for (size_t i = 0; i < size; ++i) {
    uint8_t ch = bytes[i];
    switch (ch) {
      case kCursorRight:
        if (col_ < kCols) {
          ++col_;
        } else if (row_ != bottom_ && row_ < kRows) {
          ++row_;
          col_ = 1;
        }
        break;
      case kCursorLeft:
        if (col_ > 1) {
          col_ = std::min(col_ - 1, kCols);
        } else if (row_ != top_ && row_ > 1) {
          --row_;
          col_ = kCols;
        }
        break;
      case kCursorUp:
        if (row_ != top_ && row_ > 1) {
          --row_;
          col_ = std::min(col_, kCols);
        }
        break;
      case kCursorDown:
        if (row_ != bottom_ && row_ < kRows) {
          ++row_;
          col_ = std::min(col_, kCols);
        }
        break;
      default: PutChar(ch); break;
    }
  }
}

void ScreenModel::WriteContinued(std::string_view text) {
  const size_t room = static_cast<size_t>(kCols + 1 - col_);
  const bool has_moves =
      HoldsCursorMove(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // Write places such a text byte by byte from where the cursor stands.
  if (col_ == 1 || has_moves || text.size() <= room) return Write(text);
  // Fill the row, then go on where a byte written behind column 80 goes, as PutChar does.
  Write(text.substr(0, room));
  MoveDown();
  col_ = 1;
  Write(text.substr(room));
}

void ScreenModel::LineEnd() {
  if (listener_) listener_->OnLineEnd();
  TapeRuns();
  MoveDown();
  col_ = 1;
  ++generation_;
}

std::string ScreenModel::RowText(int row) const {
  std::string text(kCols, ' ');
  const Row& cells = RowCells(row);
  for (int c = 0; c < kCols; ++c) text[c] = static_cast<char>(cells[c].ch);
  return text;
}

void ScreenModel::PutChar(uint8_t ch) {
  if (col_ > kCols) {
    MoveDown();
    col_ = 1;
  }
  MutableRow(row_)[col_ - 1] = Cell{ch, static_cast<uint8_t>(fg_), static_cast<uint8_t>(bg_)};
  ++col_;
}

// A row's worth at a time: the same cells PutChar would write, one byte at a time. The cells
// are copied from a blank row in the colours and then given their characters.
void ScreenModel::PutRun(const uint8_t* bytes, size_t n) {
  if (tape_.running) {
    AddTapeStep(static_cast<uint32_t>(tape_.text_size), static_cast<uint32_t>(n), false);
    // The text is kept at its full size and copied into: a listing puts every line here.
    if (tape_.text.size() - tape_.text_size < n) {
      tape_.text.resize(std::max(tape_.text_size + n, kMaxTapeText + kCols));
    }
    std::memcpy(&tape_.text[tape_.text_size], bytes, n);
    tape_.text_size += n;
    return FollowRun(n);
  }
  const Row& blank = BlankRow(static_cast<uint8_t>(fg_), static_cast<uint8_t>(bg_));
  while (n > 0) {
    if (col_ > kCols) {
      MoveDown();
      col_ = 1;
    }
    size_t take = std::min(n, static_cast<size_t>(kCols + 1 - col_));
    PutCells(&MutableRow(row_)[col_ - 1], blank, bytes, take);
    col_ += static_cast<int>(take);
    bytes += take;
    n -= take;
  }
}

void ScreenModel::MoveDown() {
  if (tape_.running) {
    // The move down joins the text just put on the tape when it is in the same colours.
    if (!tape_.steps.empty()) {
      TapeStep& last = tape_.steps.back();
      if (!last.down && last.fg == fg_ && last.bg == bg_) {
        last.down = true;
        return FollowStepDown();
      }
    }
    AddTapeStep(0, 0, true);
    return FollowStepDown();
  }
  if (row_ == bottom_) {
    ScrollUp();
  } else if (row_ < kRows) {
    ++row_;
  }
}

void ScreenModel::ScrollUp() {
  // The window's top slot becomes its bottom row; the slots between move up by one.
  const uint8_t top_slot = order_[top_ - 1];
  std::memmove(&order_[top_ - 1], &order_[top_], static_cast<size_t>(bottom_ - top_));
  order_[bottom_ - 1] = top_slot;
  MutableRow(bottom_) = BlankRow(static_cast<uint8_t>(fg_), static_cast<uint8_t>(bg_));
  ++scrolls_;
}

const ScreenModel::Row& ScreenModel::BlankRow(uint8_t fg, uint8_t bg) const {
  if (blank_.fg != fg || blank_.bg != bg) {
    blank_.fg = fg;
    blank_.bg = bg;
    blank_.row.fill(Cell{' ', fg, bg});
  }
  return blank_.row;
}

void ScreenModel::AddTapeStep(uint32_t offset, uint32_t size, bool down) {
  // Each field stored in place: a step built whole and copied in was read back in a way the
  // processor cannot forward from the stores just made, which cost a stall per line.
  TapeStep& step = tape_.steps.emplace_back();
  step.offset = offset;
  step.size = size;
  step.fg = static_cast<uint8_t>(fg_);
  step.bg = static_cast<uint8_t>(bg_);
  step.down = down;
}

bool ScreenModel::TapeRuns() {
  if (tape_.running && (tape_.steps.size() >= kMaxTapeSteps || tape_.text_size >= kMaxTapeText)) {
    BringCellsUpToDate();
  }
  if (!tape_.running && row_ >= top_ && row_ <= bottom_) {
    tape_.running = true;
    tape_.row = row_;
    tape_.col = col_;
    tape_.scrolls = scrolls_;
    tape_.point_count = 0;
  }
  return tape_.running;
}

void ScreenModel::FollowStepDown() {
  const bool scrolls = row_ == bottom_;
  FollowDown();
  if (!scrolls) return;
  ScrollPoint& point = tape_.points[tape_.point_count++ % kScrollPoints];
  point.step = static_cast<uint32_t>(tape_.steps.size());
  point.scrolls = scrolls_;
}

// The cursor inside the window stays there: a move down from its bottom row scrolls.
void ScreenModel::FollowDown() {
  if (row_ == bottom_) {
    ++scrolls_;
  } else {
    ++row_;
  }
  col_ = 1;
}

void ScreenModel::FollowRun(size_t n) {
  // Most texts fit the rest of the row.
  if (n <= static_cast<size_t>(kCols + 1 - col_)) {
    col_ += static_cast<int>(n);
    return;
  }
  while (n > 0) {
    if (col_ > kCols) FollowDown();
    const size_t take = std::min(n, static_cast<size_t>(kCols + 1 - col_));
    col_ += static_cast<int>(take);
    n -= take;
  }
}

// The tape is played from where it began with the cursor rules of PutRun and MoveDown. Of the
// `scrolls` the window scrolled meanwhile, each moved every row up by one: a row the cursor was
// on after k of them ends on row - (scrolls - k), and what lands above the window's top was
// scrolled away and is not written. The slots turn as the scrolls would have turned them.
void ScreenModel::BringCellsUpToDate() const {
  if (!tape_.running) return;
  tape_.running = false;
  const uint64_t scrolls = scrolls_ - tape_.scrolls;
  const int height = bottom_ - top_ + 1;
  const int turn = static_cast<int>(scrolls % static_cast<uint64_t>(height));
  if (turn != 0) {
    std::rotate(order_.begin() + (top_ - 1), order_.begin() + (top_ - 1 + turn),
                order_.begin() + bottom_);
  }
  int row = tape_.row;
  int col = tape_.col;
  uint64_t done = 0;  // scrolls played so far
  // What was written before the window scrolled a whole window's height more has scrolled away,
  // and every row of the window is blanked after it: the tape is played from the latest point
  // that far back.
  size_t first = 0;
  const size_t noted = std::min(tape_.point_count, kScrollPoints);
  for (size_t back = 1; back <= noted; ++back) {
    const ScrollPoint& point = tape_.points[(tape_.point_count - back) % kScrollPoints];
    if (scrolls_ - point.scrolls >= static_cast<uint64_t>(height)) {
      first = point.step;
      row = bottom_;
      col = 1;
      done = point.scrolls - tape_.scrolls;
      break;
    }
  }
  // The screen row, at the end, of the row the cursor is on now; below top_ when scrolled away.
  auto final_row = [&]() -> int64_t {
    return static_cast<int64_t>(row) - static_cast<int64_t>(scrolls - done);
  };
  auto down = [&](uint8_t fg, uint8_t bg) {
    if (row == bottom_) {
      ++done;
      if (final_row() >= top_) MutableRow(static_cast<int>(final_row())) = BlankRow(fg, bg);
    } else {
      ++row;
    }
    col = 1;
  };
  for (size_t s = first; s < tape_.steps.size(); ++s) {
    const TapeStep& step = tape_.steps[s];
    const auto* bytes = reinterpret_cast<const uint8_t*>(tape_.text.data() + step.offset);
    size_t n = step.size;
    while (n > 0) {
      if (col > kCols) down(step.fg, step.bg);
      const size_t take = std::min(n, static_cast<size_t>(kCols + 1 - col));
      if (final_row() >= top_) {
        PutCells(&MutableRow(static_cast<int>(final_row()))[col - 1], BlankRow(step.fg, step.bg),
                 bytes, take);
      }
      col += static_cast<int>(take);
      bytes += take;
      n -= take;
    }
    if (step.down) down(step.fg, step.bg);
  }
  tape_.steps.clear();
  tape_.text_size = 0;
}

std::string Cp437ToUtf8(uint8_t byte) {
  const Utf8Glyph& glyph = Cp437Glyph(byte);
  return std::string(glyph.bytes, glyph.size);
}

const Utf8Glyph& Cp437Glyph(uint8_t byte) { return kGlyphs.glyph[byte]; }

std::string CodePointToUtf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

}  // namespace tarnwick
