#ifndef TARNWICK_PLATFORM_PLAIN_LOG_H_
#define TARNWICK_PLATFORM_PLAIN_LOG_H_

#include <string>
#include <string_view>

#include "platform/screen_model.h"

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
// A write that fails or stalls for `stall_ms` milliseconds stops the log for good, so a BBS
// that stopped reading never holds the door.
class PlainTextLog : public ScreenListener {
 public:
  // `fd` is not owned and must stay open while this object lives.
  explicit PlainTextLog(int fd, int stall_ms = 2000);

  void OnText(std::string_view bytes) override;
  void OnLineEnd() override;
  void OnLocate() override;
  void OnWrap() override;

  // False once a write failed and the log stopped.
  bool ok() const { return ok_; }

 private:
  int fd_;
  int stall_ms_;
  bool ok_ = true;
  std::string line_;  // CP437 bytes of the line being written
  size_t pos_ = 0;    // where the next byte goes in line_
};

}  // namespace tarnwick

#endif  // TARNWICK_PLATFORM_PLAIN_LOG_H_
