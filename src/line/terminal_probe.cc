#include "line/terminal_probe.h"

namespace tarnwick {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kCursorReport[] = "\x1b[6n";
// DECSC and DECRC (ESC 7, ESC 8), which every terminal that takes cursor moves knows.
constexpr char kSaveCursor[] = "\0337";
constexpr char kRestoreCursor[] = "\0338";
// The character whose width tells the character set: U+2550, three bytes in UTF-8.
constexpr char kWideMark[] = "\xE2\x95\x90";
// The form feed is tried away from home and from the last row: moved there, a terminal that
// clears is seen to, and one that takes a line feed does not scroll.
constexpr char kFormFeedTry[] = "\x1b[2;2H\f";

bool Digit(char c) { return c >= '0' && c <= '9'; }

std::string CursorTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace

TerminalProbe::TerminalProbe(bool charset, bool window)
    : charset_(charset),
      window_(window),
      expected_(charset || window ? 1 + (window ? 1 : 0) + (charset ? 1 : 0) : 0) {}

std::string TerminalProbe::Request() const {
  if (!Asks()) return "";
  // The cursor is saved first, for a terminal that acts on what it is sent but answers nothing.
  std::string request = kSaveCursor;
  if (charset_) {
    // The mark, the question, and the mark blanked: the terminal reports before it blanks.
    request += std::string("\r") + kWideMark + kCursorReport + "\r   \r";
  } else {
    request += kCursorReport;
  }
  if (window_) request += std::string("\x1b[999;999H") + kCursorReport;
  if (charset_) request += std::string(kFormFeedTry) + kCursorReport;
  return request;
}

std::string TerminalProbe::PutBack() const {
  if (!Asks()) return "";
  // Back where the first report was taken: column 1 of the mark's row, or where the cursor
  // stood.
  if (const Report* where = ReportAt(0)) return CursorTo(where->row, charset_ ? 1 : where->column);
  return std::string(kRestoreCursor) + (charset_ ? "\r" : "");
}

const TerminalProbe::Report* TerminalProbe::ReportAt(size_t index) const {
  return index < reports_.size() ? &reports_[index] : nullptr;
}

CallerCharset TerminalProbe::Verdict() const {
  const Report* where = charset_ ? ReportAt(0) : nullptr;
  if (where == nullptr) return CallerCharset::kCp437;
  return where->column == 2 || where->column == 3 ? CallerCharset::kUtf8 : CallerCharset::kCp437;
}

int TerminalProbe::WindowRows() const {
  const Report* window = window_ ? ReportAt(1) : nullptr;
  return window != nullptr ? window->row : 0;
}

TerminalProbe::FormFeed TerminalProbe::FormFeedVerdict() const {
  const Report* after = charset_ ? ReportAt(window_ ? 2 : 1) : nullptr;
  if (after == nullptr) return FormFeed::kUnknown;
  return after->row == 1 && after->column == 1 ? FormFeed::kClears : FormFeed::kMoves;
}

bool TerminalProbe::Feed(std::string_view bytes, std::string& other) {
  for (char c : bytes) {
    if (Answered()) {
      other.push_back(c);
    } else {
      Step(c, other);
    }
  }
  return Answered();
}

void TerminalProbe::Step(char c, std::string& other) {
  bool fits = false;
  switch (state_) {
    case State::kIdle:
      if (c == kEsc) {
        state_ = State::kEsc;
        fits = true;
      }
      break;
    case State::kEsc:
      if (c == '[') {
        state_ = State::kBracket;
        row_ = 0;
        digits_ = 0;
        fits = true;
      }
      break;
    case State::kBracket:
    case State::kRow:
      if (Digit(c) && digits_ < kMaxDigits) {
        state_ = State::kRow;
        row_ = row_ * 10 + (c - '0');
        ++digits_;
        fits = true;
      } else if (c == ';' && state_ == State::kRow) {
        state_ = State::kColumn;
        column_ = 0;
        digits_ = 0;
        fits = true;
      }
      break;
    case State::kColumn:
      if (Digit(c) && digits_ < kMaxDigits) {
        column_ = column_ * 10 + (c - '0');
        ++digits_;
        fits = true;
      } else if (c == 'R' && digits_ > 0) {
        reports_.push_back(Report{row_, column_});
        held_.clear();
        state_ = State::kIdle;
        return;
      }
      break;
  }
  if (fits) {
    held_.push_back(c);
    return;
  }
  // Not a report after all: what was held goes on, and this byte may begin one.
  const bool was_holding = !held_.empty();
  Release(other);
  if (was_holding) {
    Step(c, other);
  } else {
    other.push_back(c);
  }
}

void TerminalProbe::Release(std::string& other) {
  other += held_;
  held_.clear();
  state_ = State::kIdle;
}

void TerminalProbe::HoldOver(std::string& other) {
  if (held_ == std::string(1, kEsc)) other.push_back(kEsc);
  held_.clear();
  state_ = State::kIdle;
}

}  // namespace tarnwick
