/*
 * Collects screen text in line_, with pos_ as its cursor, and writes it out as one UTF-8 line when
 * the line ends.
 */
#include "platform/plain_log.h"

#include <algorithm>

#include "platform/fd_write.h"

namespace tarnwick {
namespace {

// Bytes that show as a blank on the screen.
bool IsBlank(char c) { return c == ' ' || c == '\0' || c == '\xff'; }

}  // namespace

PlainTextLog::PlainTextLog(int fd, int stall_ms) : fd_(fd), stall_ms_(stall_ms) {}

void PlainTextLog::OnText(std::string_view bytes) {
  for (char c : bytes) {
    switch (static_cast<uint8_t>(c)) {
      case 28:
        ++pos_;
        break;
      case 29:
        if (pos_ > 0) --pos_;
        break;
      case 30:
      case 31:
        break;
      default:
        // Code 28 past the end moves only pos_; the gap is filled here, so A, 28, 28, B gives A,
        // two blanks, B.
        if (pos_ >= line_.size()) line_.resize(pos_ + 1, ' ');
        line_[pos_++] = c;
        break;
    }
  }
}

void PlainTextLog::OnLineEnd() {
  size_t end = line_.size();
  while (end > 0 && IsBlank(line_[end - 1])) --end;
  std::string text;
  text.reserve(end + 1);
  for (size_t i = 0; i < end; ++i) text += Cp437ToUtf8(static_cast<uint8_t>(line_[i]));
  text += '\n';
  line_.clear();
  pos_ = 0;
  // A short write also clears ok_, and nothing sets it again.
  if (ok_) ok_ = WriteBounded(fd_, text, stall_ms_) == text.size();
}

void PlainTextLog::OnLocate() {
  line_.clear();
  pos_ = 0;
}

void PlainTextLog::OnWrap() {
  // Visible text survives the wrap, so a long line is logged whole.
  if (std::all_of(line_.begin(), line_.end(), IsBlank)) OnLocate();
}

}  // namespace tarnwick
