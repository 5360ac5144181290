#ifndef TARNWICK_TESTS_FAKES_FAKE_CONSOLE_H_
#define TARNWICK_TESTS_FAKES_FAKE_CONSOLE_H_

#include <string>
#include <vector>

#include "screen/console.h"
#include "screen/screen_model.h"

namespace tarnwick {

// A console that records when it was brought up to date and what the screen's cursor row
// held each time.
class FakeConsole : public ConsoleOutput {
 public:
  void Refresh(const ScreenModel& screen) override { shown_.push_back(Shown(screen)); }
  void Restore(const ScreenModel& screen) override {
    Refresh(screen);
    ++restores_;
  }

  // The text written last, trimmed, at every refresh: the cursor's row, or the row above it
  // when the cursor stands in column 1.
  const std::vector<std::string>& shown() const { return shown_; }
  size_t refreshes() const { return shown_.size(); }
  int restores() const { return restores_; }

 private:
  static std::string Shown(const ScreenModel& screen) {
    int row = screen.CursorRow();
    if (screen.CursorCol() == 1 && row > 1) --row;
    std::string text = screen.RowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  std::vector<std::string> shown_;
  int restores_ = 0;
};

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_FAKES_FAKE_CONSOLE_H_
