// The cells of text written inside the window are filled in only when they are read. Whether
// the screen is read after every step or only now and then, every cell, the cursor, the scroll
// count and the rows' storage must come out the same.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screen/screen_model.h"

namespace tarnwick {
namespace {

void ExpectSameScreen(const ScreenModel& got, const ScreenModel& want, int step) {
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    for (int col = 1; col <= ScreenModel::kCols; ++col) {
      ASSERT_TRUE(got.At(row, col) == want.At(row, col))
          << "step " << step << " row " << row << " col " << col;
    }
  }
  ASSERT_EQ(got.CursorRow(), want.CursorRow()) << "step " << step;
  ASSERT_EQ(got.CursorCol(), want.CursorCol()) << "step " << step;
  ASSERT_EQ(got.Scrolls(), want.Scrolls()) << "step " << step;
}

// The slots the rows are stored in, as an offset from the first row's: the ring must have
// turned as far as the scrolls turned it.
std::vector<std::ptrdiff_t> Slots(const ScreenModel& screen) {
  std::vector<std::ptrdiff_t> slots;
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    slots.push_back(&screen.RowCells(row) - &screen.RowCells(1));
  }
  return slots;
}

TEST(ScreenModelTape, ReadingAfterEveryStepOrSeldomGivesTheSameScreen) {
  std::mt19937 rng(20270103);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Printable text, the PC's glyph bytes, and now and then a cursor move (28-31).
  static const char kBytes[] = "abcXYZ 0123-.\xcd\x01\x1c\x1d\x1e\x1f";
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScreenModel every;   // read after every step
    ScreenModel seldom;  // read at a few steps only
    // The long rounds only write text, end lines and change colours, so that a tape fills to
    // its bound.
    const bool long_round = pick(4) == 0;
    const int steps = long_round ? 12000 : 300;
    for (int step = 0; step < steps; ++step) {
      const int op = pick(long_round ? 95 : 100);
      auto both = [&](auto&& act) {
        act(every);
        act(seldom);
      };
      if (op < 40) {
        std::string text;
        const int length = pick(10) == 0 ? pick(400) : pick(90);
        const bool moves = pick(20) == 0;
        for (int i = 0; i < length; ++i) {
          text += kBytes[pick(moves ? sizeof kBytes - 1 : sizeof kBytes - 5)];
        }
        if (pick(8) == 0) {
          both([&](ScreenModel& s) { s.WriteContinued(text); });
        } else {
          both([&](ScreenModel& s) { s.Write(text); });
        }
      } else if (op < 85) {
        both([](ScreenModel& s) { s.LineEnd(); });
      } else if (op < 95) {
        const int fg = pick(16);
        const int bg = pick(8);
        both([&](ScreenModel& s) { s.SetColor(fg, bg); });
      } else if (op < 98) {
        const int row = 1 + pick(25);
        const int col = 1 + pick(80);
        both([&](ScreenModel& s) { s.Locate(row, col); });
      } else {
        const int top = 1 + pick(25);
        const int bottom = top + pick(26 - top);
        both([&](ScreenModel& s) { s.SetWindow(top, bottom); });
      }
      every.RowText(1);  // plays whatever was written into the cells
      if (pick(500) == 0) {
        ASSERT_NO_FATAL_FAILURE(ExpectSameScreen(seldom, every, step));
      }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSameScreen(seldom, every, steps));
    EXPECT_EQ(Slots(seldom), Slots(every));
  }
}

}  // namespace
}  // namespace tarnwick
