#include "screen/screen_model.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "screen/screen_script.h"

namespace tarnwick {
namespace {

using namespace script;  // NOLINT: the scripts read as steps

// A row's text comes with the blanks up to its end; without them a blank row compares equal to "".
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

struct RowWant {
  int row;
  std::string text;  // trailing blanks trimmed
};

// `row` and `col` are where the cursor must end, and `col` may be 81. Rows that are not listed in
// `rows` are not checked.
struct Case {
  const char* name;
  std::vector<Op> ops;
  int row;
  int col;
  std::vector<RowWant> rows;
};

void Check(const Case& c) {
  SCOPED_TRACE(c.name);
  // A new model has its cursor in row 1, column 1 and the whole screen as its window, so a script
  // without L or Win starts from there.
  ScreenModel screen;
  Run(screen, c.ops);
  EXPECT_EQ(screen.CursorRow(), c.row);
  EXPECT_EQ(screen.CursorCol(), c.col);
  for (const RowWant& want : c.rows) {
    EXPECT_EQ(Trimmed(screen.RowText(want.row)), want.text) << "row " << want.row;
  }
}

TEST(ScreenModelTest, WrapsAtColumn80) {
  // Whether a text fits is decided for the whole text. From column 75 there is room for 6
  // characters: "abcdef" stays and ends at 81, while "abcdefg" moves to row 2 as a whole and ends
  // at column 8. From column 1 a new row would gain nothing, so 100 characters fill row 1 and put
  // 20 on row 2. The two-byte key takes two cells, its zero byte included, so it does not fit in
  // column 80 alone.
  const Case cases[] = {
      {"a character in column 80 leaves the cursor behind it",
       {W(Rep('a', 80))},
       1,
       81,
       {{1, Rep('a', 80)}, {2, ""}}},
      {"the next character goes to column 1 of the next row",
       {W(Rep('a', 80)), W("b")},
       2,
       2,
       {{1, Rep('a', 80)}, {2, "b"}}},
      {"a line end from behind column 80 moves down one row only",
       {W(Rep('a', 80)), E(), W("b")},
       2,
       2,
       {{2, "b"}, {3, ""}}},
      {"text longer than a row from column 1 runs on",
       {W(Rep('x', 100))},
       2,
       21,
       {{1, Rep('x', 80)}, {2, Rep('x', 20)}}},
      {"text longer than the room left starts on a new row",
       {L(1, 75), W("abcdefg")},
       2,
       8,
       {{1, ""}, {2, "abcdefg"}}},
      {"text that just fits stays on the row",
       {L(1, 75), W("abcdef")},
       1,
       81,
       {{1, Rep(' ', 74) + "abcdef"}, {2, ""}}},
      {"text from behind column 80 starts on a new row",
       {W(Rep('a', 80)), W("bc")},
       2,
       3,
       {{1, Rep('a', 80)}, {2, "bc"}}},
      {"a local two-byte key that does not fit starts on a new row",
       {L(3, 80), W(std::string{'\0', 'H'})},
       4,
       3,
       {{3, ""}, {4, std::string{'\0', 'H'}}}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(ScreenModelTest, CursorControlBytes) {
  // The names give the bytes in decimal, the scripts in hex: 28 is \x1c, 29 is \x1d, 30 is \x1e
  // and 31 is \x1f. A cursor byte turns off the new-row rule for its text. In the last case "ab"
  // fills columns 79 and 80, 28 then goes from behind column 80 to column 1 of row 2, and "cd"
  // ends at column 3. That literal is split because 'c' and 'd' are hex digits and would join the
  // escape.
  const Case cases[] = {
      {"29 in column 1 goes to column 80 of the row above", {L(5, 1), W("\x1d")}, 4, 80, {}},
      {"29 in column 1 of the window's top row stays", {Win(3, 23), L(3, 1), W("\x1d")}, 3, 1, {}},
      {"29 in column 1 of row 1 stays", {W("\x1d")}, 1, 1, {}},
      {"29 from behind column 80 goes to column 80", {W(Rep('a', 80)), W("\x1d")}, 1, 80, {}},
      {"28 moves right without writing", {L(1, 5), W("\x1c\x1cX")}, 1, 8, {{1, Rep(' ', 6) + "X"}}},
      {"28 in column 80 goes to column 1 of the next row", {L(1, 80), W("\x1c")}, 2, 1, {}},
      {"28 on the window's bottom row stays",
       {Win(1, 23), L(23, 80), W("\x1c")},
       23,
       80,
       {{22, ""}}},
      {"30 moves up in the same column", {L(5, 5), W("\x1e")}, 4, 5, {}},
      {"30 on the window's top row stays", {Win(4, 23), L(4, 5), W("\x1e")}, 4, 5, {}},
      {"30 from behind column 80 lands in column 80",
       {L(2, 1), W(Rep('a', 80) + "\x1e")},
       1,
       80,
       {}},
      {"31 moves down in the same column", {L(1, 4), W("\x1f")}, 2, 4, {}},
      {"31 on the window's bottom row neither moves nor scrolls",
       {Win(1, 23), L(22, 1), W("keep"), L(23, 4), W("\x1f")},
       23,
       4,
       {{22, "keep"}}},
      {"a long text holding a cursor byte wraps byte by byte",
       {L(1, 79), W("ab\x1c"
                    "cd")},
       2,
       3,
       {{1, Rep(' ', 78) + "ab"}, {2, "cd"}}},
  };
  for (const Case& c : cases) Check(c);
}

// Whether a text holds a cursor move decides where it starts: one that does not fit the rest
// of the row starts on a new row only when it holds none. The byte is found wherever it
// stands in texts of 22 to 48 bytes, and its neighbours 27 and 32 are no moves.
TEST(ScreenModelTest, ACursorMoveAnywhereInTheTextKeepsItOnTheRow) {
  for (size_t length = 22; length <= 48; ++length) {
    for (size_t at = 1; at < length; ++at) {
      for (const char byte : {'\x1b', '\x1c', '\x1d', '\x1e', '\x1f', ' '}) {
        SCOPED_TRACE("length " + std::to_string(length) + ", byte " +
                     std::to_string(static_cast<int>(byte)) + " at " + std::to_string(at));
        const bool move = byte >= '\x1c' && byte <= '\x1f';
        std::string text(length, 'b');
        text[0] = 'a';
        text[at] = byte;
        ScreenModel screen;
        screen.Locate(1, 60);  // 21 columns left: every text is longer
        screen.Write(text);
        // Placed byte by byte from column 60 (a move left lets the next byte cover the
        // first), or begun on the next row.
        EXPECT_EQ(screen.At(1, 60).ch != ' ', move);
        if (!move) {
          EXPECT_EQ(screen.At(2, 1).ch, 'a');
        }
      }
    }
  }
}

// The erase text must blank the character left of the cursor and leave the cursor on its
// place wherever the cursor stands.
TEST(ScreenModelTest, EraseTripleBlanksTheCharacterLeftOfTheCursor) {
  // From behind column 80 the character to erase is the one in column 80, so the cursor ends there
  // and not in 79. With 81 characters the first erase ends in column 1 of row 2 and the second
  // goes back over the wrap to column 80 of row 1, leaving 79. In column 1 of the window's top row
  // there is no place further left, so the cell under the cursor is blanked. On the bottom row
  // "keep" must stay on row 22, which shows that the erase did not scroll.
  const Case cases[] = {
      {"in the middle of a row", {W("abcd"), W(kErase)}, 1, 4, {{1, "abc"}}},
      {"from column 80", {W(Rep('a', 79)), W(kErase)}, 1, 79, {{1, Rep('a', 78)}, {2, ""}}},
      {"from behind column 80", {W(Rep('a', 80)), W(kErase)}, 1, 80, {{1, Rep('a', 79)}, {2, ""}}},
      {"twice, back across a wrap",
       {W(Rep('a', 81)), W(kErase), W(kErase)},
       1,
       80,
       {{1, Rep('a', 79)}, {2, ""}}},
      {"after the first character of a wrapped row",
       {W(Rep('a', 81)), W(kErase)},
       2,
       1,
       {{1, Rep('a', 80)}, {2, ""}}},
      {"from column 1 after a line end",
       {W(Rep('a', 80)), E(), W(kErase)},
       1,
       80,
       {{1, Rep('a', 79)}}},
      {"in column 1 of the window's top row", {W("x\x1d"), W(kErase)}, 1, 1, {{1, ""}}},
      {"on the window's bottom row behind column 80",
       {Win(1, 23), L(22, 1), W("keep"), L(23, 1), W(Rep('z', 80)), W(kErase)},
       23,
       80,
       {{22, "keep"}, {23, Rep('z', 79)}}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(ScreenModelTest, ScrollsOnlyTheWindow) {
  // Locate reaches rows 24 and 25 although they lie outside the window. The final L(1, 1) brings
  // the cursor back, or the first text of a case would land on the status rows.
  const std::vector<Op> status_bar = {Win(1, 23), L(24, 1),       W("status 24"),
                                      L(25, 1),   W("status 25"), L(1, 1)};
  // A scroll needs the cursor on the window's bottom row. Of 81 characters on row 23, the first 80
  // fill it and the last one scrolls them up to row 22 and lands in column 1. On row 25 below the
  // window a line end has nowhere to go, so it just returns to column 1; with the default window
  // the same row is the bottom row and the screen scrolls.
  const Case cases[] = {
      {"a line end on row 23 scrolls rows 1-23",
       Concat({status_bar, {W("top"), L(2, 1), W("second"), L(23, 1), W("bottom"), E()}}),
       23,
       1,
       {{1, "second"}, {22, "bottom"}, {23, ""}, {24, "status 24"}, {25, "status 25"}}},
      {"text wrapping on row 23 scrolls",
       Concat({status_bar, {L(23, 1), W(Rep('a', 81))}}),
       23,
       2,
       {{22, Rep('a', 80)}, {23, "a"}, {24, "status 24"}}},
      {"a line end on row 24 goes to row 25",
       Concat({status_bar, {L(24, 1), E()}}),
       25,
       1,
       {{24, "status 24"}}},
      {"a line end on row 25 outside the window stays there and scrolls nothing",
       Concat({status_bar, {L(23, 1), W("last"), L(25, 1), E(), E()}}),
       25,
       1,
       {{23, "last"}, {25, "status 25"}}},
      {"a window in the middle scrolls only its own rows",
       {Win(5, 10), L(4, 1), W("above"), L(5, 1), W("first"), L(6, 1), W("next"), L(11, 1),
        W("below"), L(10, 1), E()},
       10,
       1,
       {{4, "above"}, {5, "next"}, {10, ""}, {11, "below"}}},
      {"without a window a line end on row 25 scrolls the whole screen",
       {W("gone"), L(25, 1), W("last"), E()},
       25,
       1,
       {{1, ""}, {24, "last"}, {25, ""}}},
  };
  for (const Case& c : cases) Check(c);
}

// Rows scroll as a ring: a scroll moves no row's cells, and windows that change between
// scrolls still scroll only their own rows, in order.
TEST(ScreenModelTest, ScrollingMovesNoCellsAndKeepsEveryRowInPlace) {
  ScreenModel screen;
  for (int row = 1; row <= 25; ++row) {
    screen.Locate(row, 1);
    screen.Write("row " + std::to_string(row));
  }
  screen.SetWindow(1, 23);
  // The address of the row's storage is kept, not its text: a scroll that copied cells would leave
  // the same text at another address.
  const ScreenModel::Row* third = &screen.RowCells(3);
  screen.Locate(23, 1);
  screen.LineEnd();
  EXPECT_EQ(&screen.RowCells(2), third);  // the same storage, one row higher
  EXPECT_EQ(screen.Scrolls(), 1u);

  // The cursor stays on row 23 after a scroll, so each of these line ends scrolls again, which
  // makes 5 with the one above.
  for (int i = 0; i < 4; ++i) screen.LineEnd();
  screen.SetWindow(5, 10);
  // SetWindow puts the cursor at the top of the new window, where a line end would just move down;
  // the scrolls need it on the bottom row.
  screen.Locate(10, 1);
  for (int i = 0; i < 3; ++i) screen.LineEnd();
  screen.SetWindow(1, 25);
  screen.Locate(25, 1);
  screen.LineEnd();

  // After 5 scrolls of rows 1-23, rows 1-18 held rows 6-23. Rows 5-10 then scrolled 3 times:
  // rows 5-7 hold what rows 8-10 held (rows 13-15), rows 8-10 are blank. A last scroll of
  // the whole screen moves everything up once more.
  const std::vector<std::string> want = {
      "row 7",  "row 8",  "row 9",  "row 13", "row 14", "row 15", "",       "",       "",
      "row 16", "row 17", "row 18", "row 19", "row 20", "row 21", "row 22", "row 23", "",
      "",       "",       "",       "",       "row 24", "row 25", ""};
  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE(row);
    std::string text = screen.RowText(row);
    // For a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole text is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    EXPECT_EQ(text, want[row - 1]);
  }
}

// ClearRows leaves column 80 alone and the cursor in column 80 of the bottom row: the next
// line end, or a text that does not fit in the one column left, scrolls the window.
TEST(ScreenModelTest, AfterClearingRowsTheNextLineScrolls) {
  // The Z marks column 80 of row 23, the column that clearing must spare, and "bar" marks the
  // first row below the cleared ones.
  const std::vector<Op> before = {Win(1, 23), L(24, 1), W("bar"), L(23, 80), W("Z")};
  // Starting from column 80, "Hello" has one column and needs five, so the window scrolls, Z moves
  // up to row 22 and the cursor ends in column 6. A single "!" fits, overwrites the Z and leaves
  // the cursor at 81 without a scroll. With the top row below the bottom row the cursor does not
  // move either: it stays behind "keep", in column 5.
  const Case cases[] = {
      {"clear alone",
       Concat({before, ClearRows(1, 23)}),
       23,
       80,
       {{23, Rep(' ', 79) + "Z"}, {24, "bar"}}},
      {"then a line end",
       Concat({before, ClearRows(1, 23), {E()}}),
       23,
       1,
       {{22, Rep(' ', 79) + "Z"}, {23, ""}, {24, "bar"}}},
      {"then a text",
       Concat({before, ClearRows(1, 23), {W("Hello")}}),
       23,
       6,
       {{22, Rep(' ', 79) + "Z"}, {23, "Hello"}, {24, "bar"}}},
      {"then one character fits in column 80",
       Concat({before, ClearRows(1, 23), {W("!")}}),
       23,
       81,
       {{23, Rep(' ', 79) + "!"}}},
      {"top row greater than bottom row clears nothing",
       Concat({{L(2, 1), W("keep")}, ClearRows(5, 4)}),
       2,
       5,
       {{2, "keep"}}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(ScreenModelTest, WindowAndLocateAreClamped) {
  ScreenModel screen;
  // Setting a window also moves the cursor to column 1 of its top row.
  screen.SetWindow(5, 10);
  EXPECT_EQ(screen.CursorRow(), 5);
  EXPECT_EQ(screen.CursorCol(), 1);
  screen.SetWindow(0, 99);
  EXPECT_EQ(screen.WindowTop(), 1);
  EXPECT_EQ(screen.WindowBottom(), 25);
  // A bottom above the top is raised to the top, which leaves a window of one row.
  screen.SetWindow(10, 3);
  EXPECT_EQ(screen.WindowTop(), 10);
  EXPECT_EQ(screen.WindowBottom(), 10);
  // Locate stops at column 80; the place behind it, 81, is reached by writing.
  screen.Locate(-4, 200);
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorCol(), 80);
}

TEST(ScreenModelTest, CellsTakeTheCurrentColours) {
  ScreenModel screen;
  // The parentheses around the Cell keep the macro from taking the commas inside the braces as
  // separators of its own arguments.
  EXPECT_EQ(screen.At(1, 1), (Cell{' ', 7, 0}));
  screen.SetColor(14, 1);
  screen.Write("AB");
  // 30 is 16 + 14 and 9 is 8 + 1, so the foreground keeps its low four bits and the background its
  // low three.
  screen.SetColor(30, 9);  // blink bits are dropped: 14 on 1 again
  EXPECT_EQ(screen.Foreground(), 14);
  EXPECT_EQ(screen.Background(), 1);
  screen.SetColor(10, 0);
  screen.Write(kErase);  // the erasing blank is in the colour in force
  EXPECT_EQ(screen.At(1, 1), (Cell{'A', 14, 1}));
  EXPECT_EQ(screen.At(1, 2), (Cell{' ', 10, 0}));

  // A scroll blanks the window's new bottom row in the current colours and nothing else.
  screen.SetWindow(1, 23);
  // The colour is set before the line end because the blank row is made in the colour in force
  // when the scroll happens. Row 24 lies outside the window and keeps the initial 7 on 0.
  screen.SetColor(15, 4);
  screen.Locate(23, 1);
  screen.LineEnd();
  EXPECT_EQ(screen.At(23, 1), (Cell{' ', 15, 4}));
  EXPECT_EQ(screen.At(24, 1), (Cell{' ', 7, 0}));
}

// Adds one entry per call, so a text reported in two pieces or a callback out of order makes the
// comparison fail. The bytes are copied, as a string_view does not own them.
class RecordingListener : public ScreenListener {
 public:
  void OnText(std::string_view bytes) override { events.push_back("T:" + std::string(bytes)); }
  void OnLineEnd() override { events.push_back("E"); }
  void OnLocate() override { events.push_back("L"); }
  void OnWrap() override { events.push_back("W"); }
  std::vector<std::string> events;
};

TEST(ScreenModelTest, ListenerHearsEverythingInOrder) {
  ScreenModel screen;
  RecordingListener listener;
  screen.SetListener(&listener);
  // Columns 78 to 80 hold three characters and "abcd" has four, so OnWrap must come before the
  // text itself.
  screen.Locate(1, 78);
  screen.Write("abcd");  // does not fit: wraps first
  screen.LineEnd();
  screen.Write(kErase);  // never wraps
  // An empty text must reach the listener as no event at all.
  screen.Write("");
  // Setting a window moves the cursor, so the listener hears it as the second "L".
  screen.SetWindow(1, 23);
  EXPECT_EQ(listener.events,
            (std::vector<std::string>{"L", "W", "T:abcd", "E", "T:" + kErase, "L"}));
}

TEST(ScreenModelTest, GenerationMovesOnWithEveryChange) {
  ScreenModel screen;
  uint64_t seen = screen.Generation();
  // Compares with the last generation seen and then remembers the new one, so each call covers
  // just the steps since the call before. It tests for a difference, not for a step of one.
  auto changed = [&] {
    bool moved = screen.Generation() != seen;
    seen = screen.Generation();
    return moved;
  };
  screen.Write("");
  EXPECT_FALSE(changed());
  screen.Write("a");
  EXPECT_TRUE(changed());
  screen.LineEnd();
  EXPECT_TRUE(changed());
  screen.Locate(3, 3);
  EXPECT_TRUE(changed());
  // A new colour counts as a change although no cell on the screen looks different yet.
  screen.SetColor(1, 2);
  EXPECT_TRUE(changed());
  EXPECT_FALSE(changed());
}

TEST(Cp437ToUtf8Test, KnownGlyphs) {
  struct GlyphCase {
    int byte;
    const char* utf8;
  };
  // Bytes that are control codes elsewhere have glyphs here: 27 is a left arrow and 13 a note. 0,
  // 32 and 255 are the three that give a blank.
  const GlyphCase cases[] = {
      {0, " "},        {1, "\u263A"},   {8, "\u25D8"},   {9, "\u25CB"},   {10, "\u25D9"},
      {13, "\u266A"},  {27, "\u2190"},  {28, "\u221F"},  {31, "\u25BC"},  {32, " "},
      {65, "A"},       {126, "~"},      {127, "\u2302"}, {128, "\u00C7"}, {176, "\u2591"},
      {196, "\u2500"}, {205, "\u2550"}, {219, "\u2588"}, {224, "\u03B1"}, {254, "\u25A0"},
      {255, " "},
  };
  for (const GlyphCase& c : cases) {
    SCOPED_TRACE(c.byte);
    EXPECT_EQ(Cp437ToUtf8(static_cast<uint8_t>(c.byte)), c.utf8);
  }
}

// Every byte is one printable glyph: no control code ever comes out, and no two bytes but
// the three blanks look alike.
TEST(Cp437ToUtf8Test, EveryByteIsOneDistinctPrintableGlyph) {
  std::set<std::string> seen;
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    std::string glyph = Cp437ToUtf8(static_cast<uint8_t>(byte));
    // An ASSERT, because the first byte of the glyph is read next.
    ASSERT_FALSE(glyph.empty());
    unsigned char lead = static_cast<unsigned char>(glyph[0]);
    // The lead byte of a UTF-8 sequence tells its length: 205 gives U+2550, whose lead 0xE2 means
    // three bytes, and 128 gives U+00C7, whose lead 0xC3 means two.
    size_t want_len = lead < 0x80 ? 1 : lead >= 0xE0 ? 3 : 2;
    ASSERT_EQ(glyph.size(), want_len);
    for (size_t i = 1; i < glyph.size(); ++i) {
      // In UTF-8 the bytes after the lead have 10 as their top two bits.
      EXPECT_EQ(static_cast<unsigned char>(glyph[i]) & 0xC0, 0x80);
    }
    if (want_len == 1) {
      EXPECT_GE(lead, 0x20);
      EXPECT_NE(lead, 0x7F);
    } else if (want_len == 2 && lead == 0xC2) {  // never a C1 control code U+0080-U+009F
      EXPECT_GE(static_cast<unsigned char>(glyph[1]), 0xA0);
    }
    // 0 and 255 are left out because they give the same blank as 32, which is entered; the other
    // 254 bytes must each add a new glyph to the set.
    if (byte != 0 && byte != 255) {
      EXPECT_TRUE(seen.insert(glyph).second) << "duplicate";
    }
  }
}

}  // namespace
}  // namespace tarnwick
