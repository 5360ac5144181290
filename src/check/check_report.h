#ifndef TARNWICK_CHECK_CHECK_REPORT_H_
#define TARNWICK_CHECK_CHECK_REPORT_H_

#include <string>
#include <string_view>

#include "log/session_log.h"

namespace tarnwick {

// The set-up check's output: plain lines, "problem: ..." lines that make the set-up unusable,
// and "note: ..." lines for what the door reads past. Control bytes from the files show as '?'
// so that a file cannot send escape sequences to the sysop's terminal.
class CheckReport {
 public:
  explicit CheckReport(std::string& out) : out_(out) {}
  void Line(std::string_view text) { Add(text); }
  void Problem(std::string_view text) {
    ++problems_;
    Add(std::string("problem: ") + std::string(text));
  }
  void Note(std::string_view text) {
    ++notes_;
    Add(std::string("note: ") + std::string(text));
  }
  int problems() const { return problems_; }
  int notes() const { return notes_; }

 private:
  void Add(std::string_view text) {
    out_ += LogSafe(text);
    out_ += '\n';
  }
  std::string& out_;
  int problems_ = 0;
  int notes_ = 0;
};

}  // namespace tarnwick

#endif  // TARNWICK_CHECK_CHECK_REPORT_H_
