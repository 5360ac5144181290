#ifndef TARNWICK_LINE_KEY_SEQUENCE_FILTER_H_
#define TARNWICK_LINE_KEY_SEQUENCE_FILTER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

// Takes out the sequences a terminal of today sends for its cursor, editing and function keys,
// and the reports it sends unasked, so that none of them is echoed, put in a query or taken as
// an answer: a control sequence (ESC [, parameter and intermediate bytes, one final byte 40h-7Eh)
// and a single shift (ESC O and one byte) are dropped whole. Every other byte passes unchanged.
//
// ESC is also a key of its own, and a caller who presses it must still be heard: an ESC followed
// by anything that cannot continue a sequence passes at once, with that byte; an ESC with
// nothing after it passes when the owner says the short wait for the rest of a sequence is over
// (TimeoutPassed). A sequence broken by a byte that cannot be part of it (CR, a control byte, a
// byte above 7Eh) is dropped up to that byte, which is then read afresh, so the caller's Enter is
// never lost in a half-sent sequence; one that runs on past kMaxSequence bytes is dropped, so the
// filter never holds the line. Pure: no I/O, no clock.
class KeySequenceFilter {
 public:
  // The most bytes after ESC [ the filter takes as one sequence.
  static constexpr size_t kMaxSequence = 32;

  // Filters `bytes`, appending what the door is to read to `out`.
  void Feed(std::string_view bytes, std::string& out);
  // True while bytes are held: an ESC or a sequence not yet complete. The owner then calls
  // TimeoutPassed once the short wait passes with no more input.
  bool Pending() const { return state_ != State::kIdle; }
  // The short wait passed: a held ESC is the key ESC and goes to `out`; a sequence begun and
  // not finished is dropped.
  void TimeoutPassed(std::string& out);
  // How many sequences were dropped, for tests.
  size_t Dropped() const { return dropped_; }

 private:
  enum class State : uint8_t { kIdle, kEsc, kControl, kShift };
  void FromIdle(char c, std::string& out);
  void Drop();

  State state_ = State::kIdle;
  size_t length_ = 0;  // bytes after ESC [ so far
  size_t dropped_ = 0;
};

}  // namespace tarnwick

#endif  // TARNWICK_LINE_KEY_SEQUENCE_FILTER_H_
