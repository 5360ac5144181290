#ifndef TARNWICK_LINE_TERMINAL_PROBE_H_
#define TARNWICK_LINE_TERMINAL_PROBE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "line/caller_charset.h"

namespace tarnwick {

// Asks the caller's terminal, in one round trip, what the door cannot know of it: whether it
// speaks UTF-8 and whether it clears its screen on a form feed (`charset`), and how many rows
// its window has (`window`). Each question ends with a cursor-position request (ESC [6n), which
// the terminal answers with ESC [ row ; column R, in order:
//
//   where        the cursor is (with `charset`: after a carriage return and one character that
//                is three bytes in UTF-8, U+2550: a terminal that took them as one character is
//                in column 2, or 3 for one that draws it double width; one that took them as three
//                CP437 characters is in column 4). It is where the cursor is put back.
//   window       the cursor sent to row 999, column 999, which stops at the window's last row.
//   form feed    (with `charset`) the cursor at row 2, column 2, then a form feed: a terminal that
//                cleared is home (row 1, column 1); one that took it as a line feed is a row
//                lower, and one that ignored it has not moved. Nothing scrolls either way.
//
// The request begins by saving the cursor (ESC 7) and blanks the mark right after its report.
// PutBack() then puts the cursor back: where the first report said (column 1 of the mark's row),
// or for a terminal that acts on the request but answers nothing, where it was saved.
//
// The probe reads the caller's bytes while it waits and takes out the reports, and only the
// reports: every other byte (a key typed early) goes on to the door, in order. A report of a
// number of more than four digits is no terminal's and no report. Reports that come after the
// owner stopped waiting are still taken out when they come whole, so they never reach the door
// as keys. Bytes held as the possible start of one wait for the rest for the short time a lone
// ESC gets: then HoldOver() gives a lone ESC back as the key ESC and drops a report begun and cut
// short (no key is sent that way). Pure: no I/O, no clock.
class TerminalProbe {
 public:
  // What a terminal's report says of its form feed.
  enum class FormFeed : uint8_t { kUnknown, kClears, kMoves };

  // A probe that asks nothing is settled from the start.
  TerminalProbe(bool charset, bool window);

  bool Asks() const { return expected_ > 0; }
  // Everything the door sends to ask.
  std::string Request() const;
  // What puts the cursor back once the answers are in (or their time is up).
  std::string PutBack() const;

  // Reads bytes from the caller: the reports are kept, everything else appended to `other`.
  // Returns true when every report asked for has come (now or before).
  bool Feed(std::string_view bytes, std::string& other);
  // True once every report asked for was read.
  bool Answered() const { return reports_.size() == expected_; }
  // The character set the first report shows: kUtf8 for column 2 or 3, kCp437 for any other
  // column, when the character set was not asked and while no report was read.
  CallerCharset Verdict() const;
  // The window's rows as its report gave them; 0 while not known.
  int WindowRows() const;
  FormFeed FormFeedVerdict() const;
  // True while bytes are held that may begin a report.
  bool Holding() const { return !held_.empty(); }
  // The rest of what is held is not coming: a lone ESC goes to `other` as the key ESC, a report
  // begun is dropped.
  void HoldOver(std::string& other);

  // The most digits of a row or a column in a terminal's report.
  static constexpr int kMaxDigits = 4;

 private:
  enum class State : uint8_t { kIdle, kEsc, kBracket, kRow, kColumn };
  struct Report {
    int row;
    int column;
  };
  void Step(char c, std::string& other);
  // What was held goes on as the caller's bytes.
  void Release(std::string& other);
  // The report that answers the question at `index` (in asking order), or null.
  const Report* ReportAt(size_t index) const;

  bool charset_;
  bool window_;
  size_t expected_;
  State state_ = State::kIdle;
  std::string held_;  // the report's bytes read so far
  int row_ = 0;       // the numbers of the report being read
  int column_ = 0;
  int digits_ = 0;  // digits of the number being read
  std::vector<Report> reports_;
};

}  // namespace tarnwick

#endif  // TARNWICK_LINE_TERMINAL_PROBE_H_
