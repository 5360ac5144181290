#include "screen/plain_log.h"

#include <algorithm>
#include <cstdint>

#include "host/posix_clock.h"

namespace tarnwick {
namespace {

// Bytes that show as a blank on the screen.
bool IsBlank(char c) { return c == ' ' || c == '\0' || c == '\xff'; }

}  // namespace

PlainTextLog::PlainTextLog(int fd) : out_(fd) {}

void PlainTextLog::OnText(std::string_view bytes) {
  // The common case, text at the end of the line without cursor moves, is appended whole.
  if (pos_ == line_.size() &&
      std::none_of(bytes.begin(), bytes.end(), [](char c) { return c >= 28 && c <= 31; })) {
    line_.append(bytes);
    pos_ = line_.size();
    if (line_.size() >= kMaxLineBytes) QueuePiece();
    return;
  }
  for (char c : bytes) {
    switch (static_cast<uint8_t>(c)) {
      case 28: ++pos_; break;
      case 29:
        if (pos_ > 0) --pos_;
        break;
      case 30:
      case 31: break;
      default:
        if (pos_ >= line_.size()) line_.resize(pos_ + 1, ' ');
        line_[pos_++] = c;
        break;
    }
  }
  if (pos_ == line_.size() && line_.size() >= kMaxLineBytes) QueuePiece();
}

void PlainTextLog::Queue(size_t end, bool line_end) {
  if (ok_ && queued_.size() <= kMaxQueued) {
    // Printable ASCII is its own glyph: runs of it are copied whole.
    size_t i = 0;
    while (i < end) {
      size_t run = i;
      while (run < end && line_[run] >= 0x20 && line_[run] < 0x7f) ++run;
      queued_.append(line_, i, run - i);
      if (run == end) break;
      const Utf8Glyph& glyph = Cp437Glyph(static_cast<uint8_t>(line_[run]));
      queued_.append(glyph.bytes, glyph.size);
      i = run + 1;
    }
    if (line_end) queued_ += '\n';
  } else if (ok_ && line_end) {
    ++dropped_lines_;
  }
  line_.clear();
  pos_ = 0;
  if (queued_.size() >= kFlushBytes) Flush();
}

void PlainTextLog::QueuePiece() {
  // Blanks inside a line are kept: only those at its very end are dropped.
  Queue(line_.size(), false);
}

void PlainTextLog::OnLineEnd() {
  size_t end = line_.size();
  while (end > 0 && IsBlank(line_[end - 1])) --end;
  Queue(end, true);
}

void PlainTextLog::OnLocate() {
  line_.clear();
  pos_ = 0;
}

void PlainTextLog::OnWrap() {
  if (std::all_of(line_.begin(), line_.end(), IsBlank)) OnLocate();
}

void PlainTextLog::Flush() {
  if (!ok_ || queued_.empty()) return;
  const size_t written = out_.WriteNow(queued_);
  if (out_.failed()) {
    ok_ = false;  // the reader is gone, or the descriptor failed
    queued_.clear();
    queued_.shrink_to_fit();
    return;
  }
  queued_.erase(0, written);
}

void PlainTextLog::Restore(const ScreenModel&) {
  const int64_t deadline = MonotonicMs() + kRestoreWaitMs;
  for (;;) {
    Flush();
    const int64_t left = deadline - MonotonicMs();
    if (!ok_ || queued_.empty() || left <= 0 || !out_.Writable(static_cast<int>(left))) break;
  }
}

}  // namespace tarnwick
