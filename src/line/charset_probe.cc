/*
 * Picks a cursor report out of the caller's bytes with a small state machine. Feed gives each byte
 * to Step until a report is complete and copies the rest straight through. Step gathers in held_ a
 * run that could still be a report and hands it back in order as soon as a byte breaks the
 * pattern.
 */
#include "line/charset_probe.h"

namespace tarnwick {
namespace {

constexpr char kEsc = '\x1b';
// Longer numbers are no report of a terminal's cursor.
constexpr size_t kMaxReport = 16;

bool Digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string CharsetProbe::Request() { return "\r\xE2\x95\x90\x1b[6n"; }

std::string CharsetProbe::Blanking() { return "\r   \r"; }

CallerCharset CharsetProbe::Verdict() const {
  return column_ == 2 || column_ == 3 ? CallerCharset::kUtf8 : CallerCharset::kCp437;
}

bool CharsetProbe::Feed(std::string_view bytes, std::string& other) {
  for (char c : bytes) {
    if (Answered()) {
      other.push_back(c);
    } else {
      Step(c, other);
    }
  }
  return Answered();
}

void CharsetProbe::Step(char c, std::string& other) {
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
        fits = true;
      }
      break;
    case State::kBracket:
    case State::kRow:
      if (Digit(c)) {
        // Only a digit leads to kRow, so a semicolon right after the bracket is refused.
        state_ = State::kRow;
        fits = true;
      } else if (c == ';' && state_ == State::kRow) {
        state_ = State::kColumn;
        digits_ = 0;
        fits = true;
      }
      break;
    case State::kColumn:
      if (Digit(c)) {
        digits_ = digits_ * 10 + (c - '0');
        fits = true;
      } else if (c == 'R' && held_.back() != ';') {
        // The test above refuses an empty column, as in ESC [ 5 ; R, while ESC [ 1 ; 3 R stores 3.
        column_ = digits_;
        held_.clear();
        state_ = State::kIdle;
        return;
      }
      break;
  }
  // A fitting byte that would be the 17th held breaks the run as well.
  if (fits && held_.size() < kMaxReport) {
    held_.push_back(c);
    return;
  }
  // Not a report after all: what was held goes on, and this byte may begin one.
  const bool was_holding = !held_.empty();
  Release(other);
  if (was_holding) {
    // Release has returned the state to idle, so this goes one level deep at most. After ESC ESC,
    // the first is passed on and the second is held.
    Step(c, other);
  } else {
    other.push_back(c);
  }
}

void CharsetProbe::Release(std::string& other) {
  other += held_;
  held_.clear();
  state_ = State::kIdle;
}

}  // namespace tarnwick
