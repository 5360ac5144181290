// Output to the caller and the local screen at once: the colour selectors, text, line ends,
// clearing and erasing.
#include <limits>

#include "base/door.h"
#include "console/sysop_keys.h"
#include "port/caller_port.h"

namespace tarnwick {
namespace {

// Local palette colours of the selectors.
constexpr int kGreen = 10;
constexpr int kCyan = 11;
constexpr int kRed = 12;
constexpr int kYellow = 14;
constexpr int kWhite = 15;
constexpr int kLightGrey = 7;

}  // namespace

void Door::SetLocalColor(int fg, int bg) { p_.screen.SetColor(fg, bg); }

void Door::UseDefaultColor() {
  SetLocalColor(kLightGrey, 0);
  st.ColorPrefix.clear();
}

// Every selector: the palette colour and the prefix field of its row, or the default colour
// when the caller has no colour (the prefix fields are then not read).
void Door::UseColor(int fg, const std::string& prefix) {
  if (!st.caller().AnsiEnabled) return UseDefaultColor();
  SetLocalColor(fg, 0);
  // A listing selects the same colour for every line: comparing costs less than copying.
  if (st.ColorPrefix != prefix) st.ColorPrefix = prefix;
}

void Door::UseGreen() { UseColor(kGreen, st.caller().AnsiGreen); }
void Door::UseCyan() { UseColor(kCyan, st.caller().AnsiCyan); }
void Door::UseRed() { UseColor(kRed, st.caller().AnsiRed); }
void Door::UseYellow() { UseColor(kYellow, st.caller().AnsiYellow); }
void Door::UseWhite() { UseColor(kWhite, st.caller().AnsiWhite); }

void Door::SendText() {
  if (st.CommPort != 0) port_->SerialSendStrings(st.ColorPrefix, st.OutText);
  p_.screen.Write(st.OutText);
  RefreshWhileOutputFlows();
}

void Door::NewLine() {
  if (st.CommPort != 0) port_->SerialSendString("\r\n");
  p_.screen.LineEnd();
  RefreshWhileOutputFlows();
  port_->NoticeCallerGone();
  const int32_t page_length = PageLength();
  if (page_length == 0) return;
  // The count saturates instead of overflowing: a page longer than 32767 lines then simply
  // never ends.
  if (st.LineCount < std::numeric_limits<int16_t>::max()) ++st.LineCount;
  if (st.NonStop) st.LineCount = 0;
  if (static_cast<int32_t>(st.LineCount) > page_length &&
      phase_.PromptMayRun(port_->KeyCanCome())) {
    PagePrompt();
  }
  CheckTimeLimit();
}

int32_t Door::PageLength() {
  if (!page_length_read_) {
    page_length_setting_ =
        ParsePageLengthSetting(p_.get_env ? p_.get_env(kPageLengthVariable) : nullptr);
    page_length_read_ = true;
  }
  int window_rows = 0;
  if (page_length_setting_.kind == PageLengthSetting::Kind::kWindow && st.CommPort != 0) {
    window_rows = p_.serial.CallerLineFacts().window_rows;
  }
  return PageLengthInUse(page_length_setting_, st.caller().PageLength, window_rows);
}

void Door::RefreshWhileOutputFlows() {
  // With no console to draw and no console keyboard to hear, a refresh would do nothing.
  if (refresh_does_nothing_) return;
  // Called at every text and line end: the coarse clock is read, which costs a tenth of the
  // precise one and is a few milliseconds behind at most.
  if (!LiveRefreshDue(p_.clock.CoarseSteadySeconds(), last_live_refresh_)) return;
  p_.console.Refresh(p_.screen);
  // The sysop's hang-up must not wait for a long listing to end.
  sysop_->KeysMeanwhile();
}

void Door::RestartPage() { st.LineCount = 0; }

void Door::SendLine() {
  SendText();
  NewLine();
}

void Door::ClearScreen() {
  if (st.CommPort != 0) {
    st.OutText.clear();
    port_->SerialSendString("\f");
  }
  st.ClearTopRow = 1;
  st.ClearBottomRow = 23;
  ClearRows();
  st.LineCount = 0;
}

void Door::ClearRows() {
  const int16_t bottom = st.ClearBottomRow;
  static const std::string kBlanks(79, ' ');
  for (int row = st.ClearTopRow; row <= bottom; ++row) {
    p_.screen.Locate(row, 1);
    p_.screen.Write(kBlanks);
  }
}

void Door::EraseChars() {
  const int16_t count = st.EraseCount;
  for (int i = 0; i < count; ++i) {
    if (st.CommPort != 0) {
      if (port_->SerialSendChar(8) == 0) return;
      if (port_->SerialSendChar(32) == 0) return;
      if (port_->SerialSendChar(8) == 0) return;
    }
    // Cursor left, a blank over the character there, cursor left again. Written byte by byte so
    // that the erase works the same at the end of a row as anywhere else.
    p_.screen.Write("\x1d");
    p_.screen.Write(" ");
    p_.screen.Write("\x1d");
  }
}

}  // namespace tarnwick
