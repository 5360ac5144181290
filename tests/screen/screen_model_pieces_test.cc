// A text written as one Write and then WriteContinued pieces shows as the whole text written at
// once: the same cells, cursor and listener events.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screen/screen_model.h"

namespace tarnwick {
namespace {

// Records the events a plain-text log would get, the text joined up.
class Events : public ScreenListener {
 public:
  void OnText(std::string_view bytes) override {
    if (!log.empty() && log.back() == 'T') {
      text.back() += bytes;
    } else {
      log += 'T';
      text.emplace_back(bytes);
    }
  }
  void OnLineEnd() override { log += 'E'; }
  void OnLocate() override { log += 'L'; }
  void OnWrap() override { log += 'W'; }

  std::string log;
  std::vector<std::string> text;
};

void ExpectSameScreen(const ScreenModel& got, const ScreenModel& want) {
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    for (int col = 1; col <= ScreenModel::kCols; ++col) {
      ASSERT_TRUE(got.At(row, col) == want.At(row, col)) << "row " << row << " col " << col;
    }
  }
  EXPECT_EQ(got.CursorRow(), want.CursorRow());
  EXPECT_EQ(got.CursorCol(), want.CursorCol());
}

TEST(ScreenModelPieces, ContinuedPiecesShowAsOneWrite) {
  std::string letters;
  for (int i = 0; i < 400; ++i) letters += static_cast<char>('a' + i % 26);
  std::string with_moves = letters;
  with_moves[250] = '\x1d';  // a cursor move only in a later piece
  struct Case {
    const char* name;
    int start_col;  // 81: behind the last column
    std::string text;
  };
  const Case cases[] = {
      {"from column 1", 1, letters},
      {"from the middle of a row: starts on a new row", 37, letters},
      {"from column 80", 80, letters},
      {"from behind column 80", 81, letters},
      {"a cursor move in a later piece: no new row", 37, with_moves},
      {"a cursor move from column 1", 1, with_moves},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{1}, size_t{7}, size_t{43}, size_t{80}, size_t{81}, size_t{200}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      ScreenModel whole;
      ScreenModel pieces;
      Events whole_events;
      Events piece_events;
      for (ScreenModel* screen : {&whole, &pieces}) {
        screen->SetWindow(1, 23);
        screen->Locate(22, 1);
        screen->Write(std::string(static_cast<size_t>(c.start_col - 1), '>'));
      }
      whole.SetListener(&whole_events);
      pieces.SetListener(&piece_events);

      whole.Write(c.text);
      // The first piece (longer than a row, as the door's always is) goes through Write when
      // the whole text would start on a new row; the door decides that from the whole line.
      const bool new_row = c.start_col != 1 && c.text.size() > size_t(81 - c.start_col) &&
                           c.text.find('\x1d') == std::string::npos;
      const size_t first = 100;
      if (new_row) {
        pieces.Write(c.text.substr(0, first));
      } else {
        pieces.WriteContinued(c.text.substr(0, first));
      }
      for (size_t at = first; at < c.text.size(); at += piece) {
        pieces.WriteContinued(c.text.substr(at, piece));
      }
      ExpectSameScreen(pieces, whole);
      EXPECT_EQ(piece_events.log, whole_events.log);
      EXPECT_EQ(piece_events.text, whole_events.text);
    }
  }
}

}  // namespace
}  // namespace tarnwick
