#ifndef TARNWICK_LINE_CHARSET_PROBE_H_
#define TARNWICK_LINE_CHARSET_PROBE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "line/caller_charset.h"

namespace tarnwick {

// Asks the caller's terminal whether it speaks UTF-8: the door sends a carriage return, one
// character that is three bytes in UTF-8 (U+2550) and a cursor-position request (ESC [6n), and
// the terminal answers ESC [ row ; column R. A terminal that took the three bytes as one
// character is in column 2 (or 3, one that draws it double width), one that took them as three
// CP437 characters is in column 4. Blanking() then wipes what the request left on the screen.
//
// The probe reads the caller's bytes while it waits and takes out the report, and only the
// report: every other byte (a key typed early) goes on to the door, in order. A report that
// comes after the owner stopped waiting is still taken out when it comes whole, so it never
// reaches the door as keys; bytes held as the possible start of one are given back by Release()
// when the short wait for the rest passes. Pure: no I/O, no clock.
class CharsetProbe {
 public:
  // The request: CR, U+2550 in UTF-8, ESC [6n.
  static std::string Request();
  // What wipes the request's marks in either character set: CR, three blanks, CR.
  static std::string Blanking();

  // Reads bytes from the caller: the report is kept, everything else appended to `other`.
  // Returns true when the report is complete (now or before).
  bool Feed(std::string_view bytes, std::string& other);
  // True once a report was read.
  bool Answered() const { return column_ >= 0; }
  // The character set the report shows: kUtf8 for column 2 or 3, kCp437 for any other column
  // and while no report was read.
  CallerCharset Verdict() const;
  // True while bytes are held that may begin the report.
  bool Holding() const { return !held_.empty(); }
  // Gives the held bytes to `other` (the rest of them is not coming).
  void Release(std::string& other);

 private:
  enum class State : uint8_t { kIdle, kEsc, kBracket, kRow, kColumn };
  void Step(char c, std::string& other);

  State state_ = State::kIdle;
  std::string held_;  // the report's bytes read so far
  int column_ = -1;   // the column the report gave, -1 before one came
  int digits_ = 0;    // the column's value while it is read
};

}  // namespace tarnwick

#endif  // TARNWICK_LINE_CHARSET_PROBE_H_
