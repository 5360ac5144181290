#ifndef TARNWICK_SCREEN_CONSOLE_H_
#define TARNWICK_SCREEN_CONSOLE_H_

#include "screen/screen_model.h"

namespace tarnwick {

// Where the local screen is shown: a terminal that mirrors the model, a plain-text log, or
// nothing. Never owns screen state of its own beyond what it needs to draw.
class ConsoleOutput {
 public:
  virtual ~ConsoleOutput() = default;
  // Makes the sysop's view match the model. Called before every wait for input and at exit.
  virtual void Refresh(const ScreenModel& screen) = 0;
  // Last refresh, then gives the terminal back (modes, colours, scrolling region) with the
  // cursor below the output. Safe to call more than once.
  virtual void Restore(const ScreenModel& screen) = 0;
  // How long a wait for input may block before Refresh() should run again, in milliseconds,
  // or -1 for no limit. Not -1 while a terminal that stopped taking output is owed a redraw,
  // so the sysop's screen is whole again soon after the terminal takes output again.
  virtual int RetryMs() const { return -1; }
  // True for a console that never shows anything, for its whole life: nothing need be done to
  // keep it up to date.
  virtual bool ShowsNothing() const { return false; }
};

// A console that shows nothing.
class NullConsole : public ConsoleOutput {
 public:
  void Refresh(const ScreenModel&) override {}
  void Restore(const ScreenModel&) override {}
  bool ShowsNothing() const override { return true; }
};

}  // namespace tarnwick

#endif  // TARNWICK_SCREEN_CONSOLE_H_
