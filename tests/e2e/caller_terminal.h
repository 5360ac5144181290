#ifndef TARNWICK_TESTS_E2E_CALLER_TERMINAL_H_
#define TARNWICK_TESTS_E2E_CALLER_TERMINAL_H_

#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace tarnwick {

// The caller's terminal as a terminal program keeps it (libvterm): it shows what the door sends
// and answers what the door asks as a real terminal does (a cursor-position request gets its
// report). By default it is a terminal of today, which takes a form feed as a line feed; with
// `clears_on_form_feed` a form feed clears the screen and homes the cursor, as a terminal for
// bulletin boards does. With `cp437` each byte is one character, 80h-FFh the PC's (a terminal for
// boards, or a board that converts for its caller), else it reads UTF-8.
class CallerTerminal {
 public:
  struct Options {
    int rows = 25;
    int cols = 80;
    bool cp437 = false;
    bool clears_on_form_feed = false;
  };

  explicit CallerTerminal(const Options& options);
  ~CallerTerminal();
  CallerTerminal(const CallerTerminal&) = delete;
  CallerTerminal& operator=(const CallerTerminal&) = delete;

  // Takes what the door sent; returns what the terminal answers.
  std::string Receive(std::string_view bytes);
  // Each row as UTF-8 text, trailing blanks removed.
  std::vector<std::string> Rows() const;
  // The rows joined by '\n', for a failure message.
  std::string Screen() const;
  // The cursor, 1-based.
  int CursorRow() const;
  int CursorColumn() const;

 private:
  Options options_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string answers_;
};

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_E2E_CALLER_TERMINAL_H_
