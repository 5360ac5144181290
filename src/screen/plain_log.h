#ifndef TARNWICK_SCREEN_PLAIN_LOG_H_
#define TARNWICK_SCREEN_PLAIN_LOG_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "host/fd_write.h"
#include "screen/console.h"
#include "screen/screen_model.h"

namespace tarnwick {

// Writes the local screen's lines to a descriptor as plain UTF-8 text, for a bulletin-board
// system that logs the door's output: one line per local line end, trailing blanks dropped,
// every byte as its CP437 glyph (an ESC shows as U+2190), never an escape sequence.
//
// It follows the written text the way the screen shows it: 29 and 28 move left and right in
// the line (the erase text 29, 32, 29 blanks the last character), 30 and 31 are dropped. Text
// put somewhere with a Locate (the status bar, the blanks that clear rows) is not part of a
// line: a Locate starts a fresh line. A line that holds only blanks when text wraps onto a new
// row is dropped the same way.
//
// As a console it is brought up to date like a terminal: completed lines are gathered and
// written by Refresh() (which the door calls while output flows, several times a second, and
// before every wait) and whenever kFlushBytes of them are waiting. It never holds the door:
// what the descriptor does not take at once stays queued, and while more than kMaxQueued
// bytes are queued new lines are dropped (counted in dropped_lines()). A write error (the
// reader is gone) stops the log for good.
//
// A line longer than kMaxLineBytes (a list line of megabytes) is not held whole: each time
// that much has been written at its end, the part so far is queued as it stands, so memory
// stays bounded; a later move left cannot reach back into a part already queued.
class PlainTextLog : public ScreenListener, public ConsoleOutput {
 public:
  static constexpr size_t kFlushBytes = 16 * 1024;
  static constexpr size_t kMaxQueued = 1024 * 1024;
  static constexpr size_t kMaxLineBytes = 64 * 1024;
  // The longest Restore() waits, in all, for a descriptor that does not take output.
  static constexpr int kRestoreWaitMs = 200;

  // `fd` is not owned and must stay open while this object lives.
  explicit PlainTextLog(int fd);

  void OnText(std::string_view bytes) override;
  void OnLineEnd() override;
  void OnLocate() override;
  void OnWrap() override;

  void Refresh(const ScreenModel&) override { Flush(); }
  void Restore(const ScreenModel&) override;

  // Writes what the descriptor takes now of the completed lines.
  void Flush();
  // False once a write failed and the log stopped.
  bool ok() const { return ok_; }
  size_t dropped_lines() const { return dropped_lines_; }
  // Bytes of the line in progress held in memory.
  size_t held_line_bytes() const { return line_.size(); }

 private:
  // Queues line_[0, end) as UTF-8, with a line end when `line_end`, and starts line_ afresh.
  void Queue(size_t end, bool line_end);
  // Queues the part of a long line written so far, without a line end.
  void QueuePiece();

  NonBlockingWriter out_;
  bool ok_ = true;
  std::string line_;    // CP437 bytes of the line being written
  size_t pos_ = 0;      // where the next byte goes in line_
  std::string queued_;  // completed lines, in UTF-8, not written yet
  size_t dropped_lines_ = 0;
};

}  // namespace tarnwick

#endif  // TARNWICK_SCREEN_PLAIN_LOG_H_
