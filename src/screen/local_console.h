#ifndef TARNWICK_SCREEN_LOCAL_CONSOLE_H_
#define TARNWICK_SCREEN_LOCAL_CONSOLE_H_

#include <memory>

#include "screen/console.h"
#include "screen/keyboard.h"
#include "screen/screen_model.h"

namespace tarnwick {

class PosixKeyboard;

// The sysop's side of a call: the console terminal that mirrors the screen and its keyboard,
// or, without a console, the plain-text transcript of the screen, or nothing at all.
// The variable that names the sysop's console: a terminal's path, or "none".
inline constexpr char kConsoleVariable[] = "TARNWICK_CONSOLE";

class LocalConsole {
 public:
  struct Choice {
    // TARNWICK_CONSOLE: a terminal's path, "none", or nullptr / "" when unset.
    const char* setting = nullptr;
    // Standard output is the caller's line (or standard input and output are), so it cannot
    // be the console.
    bool stdout_is_line = false;
    // Where the transcript goes when there is no console; -1 for none.
    int transcript_fd = -1;
  };

  // Opens what `choice` names. A TARNWICK_CONSOLE that cannot be opened or is not a terminal
  // (a regular file, a FIFO, another device) is refused before anything is written to it, the
  // refusal goes to the session log, and the call has no console. The transcript, when there
  // is one, is told of what `screen` writes.
  LocalConsole(const Choice& choice, ScreenModel& screen);
  ~LocalConsole();
  LocalConsole(const LocalConsole&) = delete;
  LocalConsole& operator=(const LocalConsole&) = delete;

  ConsoleOutput& console() { return *console_; }
  Keyboard& keyboard() { return *keyboard_; }
  // The last refresh, then the terminal's modes, colours and scrolling region given back.
  void Restore(const ScreenModel& screen);

 private:
  std::unique_ptr<ConsoleOutput> console_;
  std::unique_ptr<Keyboard> keyboard_;
  PosixKeyboard* terminal_keyboard_ = nullptr;  // keyboard_, when it is a terminal's
  ScreenModel& screen_;
  int own_fd_ = -1;  // the terminal TARNWICK_CONSOLE named, opened here
};

}  // namespace tarnwick

#endif  // TARNWICK_SCREEN_LOCAL_CONSOLE_H_
