#include "console/status_bar.h"

#include <cstdio>

#include "base/text_rules.h"

namespace tarnwick {
namespace {

std::string ClockText(const LocalTime& now) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.hour, now.minute, now.second);
  return text;
}

// Writes a status-bar text at its place, cut to the room left in the row: a longer text would
// otherwise start a new row and scroll the status bar away.
void WriteAt(ScreenModel& screen, int row, int col, const std::string& text) {
  screen.Locate(row, col);
  screen.Write(text.substr(0, ScreenModel::kCols - col + 1));
}

// The bar's colour: black on light grey.
constexpr int kBarForeground = 0;
constexpr int kBarBackground = 7;
// The bar's texts stop short of the last two columns.
constexpr int kBarWidth = 78;

}  // namespace

StatusBar::StatusBar(ScreenModel& screen, Clock& clock, const DoorState& state)
    : screen_(screen), clock_(clock), st(state) {}

void StatusBar::Draw(const std::string& authorized_until) {
  const std::string full_row(ScreenModel::kCols, ' ');
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    screen_.Locate(row, 1);
    screen_.Write(full_row);
  }
  screen_.SetColor(kBarForeground, kBarBackground);
  WriteAt(screen_, 24, 1, std::string(kBarWidth, ' '));
  WriteAt(screen_, 24, 5, std::string(kProgramName).substr(0, 30));
  const std::string entered = ClockText(clock_.Now());
  const CallerRecord& caller = st.caller();
  if (st.CommPort > 0) {
    WriteAt(screen_, 24, 40, caller.PortName + " at " + caller.BaudText + " entered at " + entered);
  } else {
    WriteAt(screen_, 24, 40, "LOCAL MODE entered at " + entered);
  }
  WriteCallerRow(authorized_until);
  screen_.SetColor(7, 0);
  screen_.SetWindow(1, 23);
  screen_.Locate(1, 1);
}

void StatusBar::DrawCallerRow(const std::string& authorized_until) {
  const int row = screen_.CursorRow();
  const int col = screen_.CursorCol();
  const int fg = screen_.Foreground();
  const int bg = screen_.Background();
  screen_.SetColor(kBarForeground, kBarBackground);
  WriteCallerRow(authorized_until);
  screen_.SetColor(fg, bg);
  screen_.Locate(row, col);
}

void StatusBar::WriteCallerRow(const std::string& authorized_until) {
  const CallerRecord& caller = st.caller();
  WriteAt(screen_, 25, 1, std::string(kBarWidth, ' '));
  WriteAt(screen_, 25, 5, caller.CallerName + " authorized until " + authorized_until);
  WriteAt(screen_, 25, 55, "Security: " + NumberText(caller.SecurityLevel));
}

}  // namespace tarnwick
