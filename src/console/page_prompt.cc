// The page prompt that stops long output, and the call's time limit.
#include <cstdio>

#include "base/caller_texts.h"
#include "base/door.h"
#include "console/sysop_keys.h"
#include "fileops/dos_helpers.h"
#include "port/caller_port.h"

namespace tarnwick {
namespace {

constexpr const char* kPagePromptText = " [C]ontinue, [S]top, [N]onstop: ";

std::string TwoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

}  // namespace

void Door::PagePrompt() {
  st.OutText = kPagePromptText;
  UseYellow();
  SendText();
  bool answered;
  {
    CallPhase::PromptGuard waiting(phase_);
    answered = WaitForKey();
  }
  if (!answered) {
    // Nobody is left to answer: the prompt is wiped on the local screen (nothing more goes to
    // the caller) and the exit goes on below it.
    st.LineCount = 0;
    for (int i = 0; i < 32; ++i) {
      p_.screen.Write("\x1d");
      p_.screen.Write(" ");
      p_.screen.Write("\x1d");
    }
    if (phase_.inactive()) ShowInactive();
    return;
  }
  UpcaseInPlace(st.KeyIn);
  const bool is_return = st.KeyIn == "\r";
  if (!is_return) {
    port_->SerialSendString(st.KeyIn);
    p_.screen.Write(st.KeyIn);
  }
  st.NonStop = st.KeyIn == "N";
  if (st.KeyIn == "S") st.StopListing = true;
  st.LineCount = 0;
  st.EraseCount = is_return ? 32 : 33;
  EraseChars();
}

void Door::ClearStopListing() { st.StopListing = false; }

void Door::MinutesGiven(int minutes) {
  // A DOOR32.SYS call ends when its minutes are used up; the other drop files' stamp is read
  // through AuthorizedUntil() by the time-limit check.
  if (time_limited_) time_limit_end_ += 60.0 * minutes;
  // Minutes given after the time ran out, before the board menu acted on it, give the call
  // back its time; the check marks it again when the new limit has passed too.
  if (minutes > 0 && st.TimeExpired) {
    st.TimeExpired = false;
    CheckTimeLimit();
  }
}

void Door::CheckTimeLimit() {
  const std::string auth_until = sysop_->AuthorizedUntil();
  const std::string date_part = auth_until.substr(0, 8);
  const std::string time_part = auth_until.size() >= 10 ? auth_until.substr(9) : "";
  const LocalTime now = p_.clock.Now();
  const std::string today =
      TwoDigits(now.month) + "-" + TwoDigits(now.day) + "-" + TwoDigits(now.year % 100);
  const std::string clock_hm = TwoDigits(now.hour) + ":" + TwoDigits(now.minute);
  // std::string compares byte by byte, a text that begins a longer one counting as less.
  if (today == date_part && !(clock_hm < time_part)) st.TimeExpired = true;
  if (time_limited_ && p_.clock.SteadySeconds() >= time_limit_end_) st.TimeExpired = true;
}

Door::Step Door::TimeExpiredExit() {
  phase_.EnterExit();
  phase_.RecordEnd(CallEnd::Kind::kTimeExpired);
  NewLine();
  st.OutText = TimeExpiredText(st.caller().FirstName);
  UseYellow();
  SendLine();
  return Step::kLeaveDoor;
}

}  // namespace tarnwick
