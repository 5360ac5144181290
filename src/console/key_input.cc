// Key and line input from the local keyboard (a local call) or the caller's line.
#include <cstddef>
#include <cstdio>

#include "base/door.h"
#include "base/local_line.h"
#include "base/port_choice.h"
#include "console/sysop_keys.h"
#include "fileops/dos_helpers.h"
#include "host/setting_number.h"
#include "port/caller_port.h"

namespace tarnwick {
namespace {

// The most a typed line holds. A caller who types on without Enter fills it like a full input
// buffer: further keys are ignored and not echoed, and the erase keys still work.
constexpr size_t kMaxLineIn = size_t{1} << 20;

constexpr double kDefaultIdleMinutes = 10;

// "10 minutes", "1 minute", "0.5 minutes".
std::string MinutesText(double minutes) {
  char text[48];
  std::snprintf(text, sizeof text, "%g minute%s", minutes, minutes == 1 ? "" : "s");
  return text;
}

}  // namespace

double Door::IdleSeconds() {
  if (idle_seconds_ >= 0) return idle_seconds_;
  double minutes = kDefaultIdleMinutes;
  // A count of minutes, fractions allowed; 0 turns the rule off. Anything else keeps the
  // default.
  double given = -1;
  if (SettingNumber(p_.get_env ? p_.get_env(kIdleMinutesVariable) : nullptr, given) && given >= 0) {
    minutes = given;
  }
  idle_seconds_ = minutes * 60;
  return idle_seconds_;
}

void Door::WaitForInput(double idle_since) {
  p_.console.Refresh(p_.screen);
  // The caller must see the whole prompt before the door waits for the answer.
  port_->SerialSendPending();
  // Nothing can come from a keyboard that is gone: the caller's loop acts on it instead.
  if (st.CommPort == 0 && p_.keyboard.Gone()) return;
  const int line_fd = st.CommPort != 0 ? p_.serial.WaitFd() : -1;
  int timeout_ms = p_.keyboard.WaitTimeoutMs();
  // A line whose carrier makes no descriptor readable asks to be looked at now and then.
  const int line_ms = st.CommPort != 0 ? p_.serial.WaitTimeoutMs() : -1;
  if (line_ms >= 0 && (timeout_ms < 0 || line_ms < timeout_ms)) timeout_ms = line_ms;
  const int retry_ms = p_.console.RetryMs();
  if (retry_ms >= 0 && (timeout_ms < 0 || retry_ms < timeout_ms)) timeout_ms = retry_ms;
  if (time_limited_ && phase_.stage() == CallPhase::Stage::kInCall) {
    // Wake when the call's minutes are used up.
    const int limit_ms = WaitTimeoutMs((time_limit_end_ - p_.clock.SteadySeconds()) * 1000.0);
    if (timeout_ms < 0 || limit_ms < timeout_ms) timeout_ms = limit_ms;
  }
  const double idle = IdleSeconds();
  if (idle > 0) {
    const int idle_ms = WaitTimeoutMs((idle_since + idle - p_.clock.SteadySeconds()) * 1000.0);
    if (timeout_ms < 0 || idle_ms < timeout_ms) timeout_ms = idle_ms;
  }
  p_.wait.Wait(p_.keyboard.WaitFd(), line_fd, timeout_ms);
}

bool Door::StillActive(double idle_since) {
  const double idle = IdleSeconds();
  if (idle <= 0 || p_.clock.SteadySeconds() - idle_since < idle) return true;
  phase_.RecordEnd(CallEnd::Kind::kInactive);
  if (phase_.CallerGone(CallPhase::Gone::kInactive) == CallPhase::Action::kLeaveDoor) {
    ShowInactive();
    throw EndOfCall{};
  }
  // An exit's page prompt gives up; it says why once its row is wiped.
  return false;
}

void Door::CheckTimeUp() {
  if (!time_limited_ || phase_.stage() != CallPhase::Stage::kInCall) return;
  if (p_.clock.SteadySeconds() < time_limit_end_) return;
  st.TimeExpired = true;
  throw TimeUp{};
}

void Door::ShowInactive() {
  LocalLine(p_.screen, "");
  LocalLine(p_.screen,
            " No key for " + MinutesText(IdleSeconds() / 60) + " ... returning to main menu.");
  LocalLine(p_.screen, "");
}

bool Door::NoKeyCanEverCome() {
  return st.CommPort == 0 && st.caller().PortText != "LOCAL" && !p_.keyboard.Present() &&
         !p_.keyboard.Gone();
}

bool Door::WaitForKey() {
  if (NoKeyCanEverCome()) {
    // A remote call with no port for its line and no keyboard: waiting for the inactivity time
    // (or for ever) would only hold the node.
    if (phase_.stage() != CallPhase::Stage::kInCall) return false;
    const char* port_id = p_.get_env ? p_.get_env(kPortIdVariable) : nullptr;
    phase_.RecordEnd(CallEnd::Kind::kNoInput, 0,
                     port_id == nullptr || *port_id == '\0'
                         ? "remote call, WCPORTID not set, no console keyboard"
                         : "remote call on port 0, no console keyboard");
    LocalLine(p_.screen, "");
    LocalLine(p_.screen, " No line and no keyboard: no key can come ... returning to main menu.");
    LocalLine(p_.screen, "");
    throw EndOfCall{};
  }
  // The inactivity time runs from the start of the wait and starts again with every key the
  // call reads (one not in AllowedKeys too); local keys dropped in a remote call do not count.
  double idle_since = p_.clock.SteadySeconds();
  for (;;) {
    if (port_->NoticeCallerGone()) return false;
    if (!StillActive(idle_since)) return false;
    CheckTimeUp();
    st.KeyIn = sysop_->NextKey();
    if (st.CommPort == 0) {
      if (st.KeyIn.empty()) {
        WaitForInput(idle_since);
        continue;
      }
    } else if (!st.KeyIn.empty()) {
      // A local key in a remote call is the sysop's own, never the program's.
      sysop_->Key(st.KeyIn, idle_since);
      continue;
    } else if (port_->SerialDataWaiting() == 0) {
      if (phase_.caller_gone()) return false;
      WaitForInput(idle_since);
      continue;
    } else {
      st.KeyIn = std::string(1, static_cast<char>(p_.serial.SerialReadChar()));
    }
    idle_since = p_.clock.SteadySeconds();
    if (st.AllowedKeys.empty()) return true;
    UpcaseInPlace(st.KeyIn);
    if (st.AllowedKeys.find(st.KeyIn) == std::string::npos) continue;
    st.AllowedKeys.clear();
    return true;
  }
}

void Door::ReadKey() {
  // Outside an exit a wait is never given up: the call is abandoned instead.
  WaitForKey();
}

void Door::ReadLine() {
  st.AllowedKeys.clear();
  st.LineIn.clear();
  for (;;) {
    if (!WaitForKey()) return;
    if (st.KeyIn[0] == 127) st.KeyIn = "\b";
    const size_t n = st.LineIn.size();
    if (st.KeyIn[0] == 8) {
      if (n == 0) continue;
      st.EraseCount = 1;
      EraseChars();
      st.KeyIn.clear();
      st.LineIn.resize(n - 1);
    }
    if (st.KeyIn == "\r") {
      if (st.CommPort != 0) port_->SerialSendString("\r\n");
      p_.screen.LineEnd();
      return;
    }
    if (!st.KeyIn.empty()) {
      if (st.LineIn.size() + st.KeyIn.size() > kMaxLineIn) continue;
      port_->SerialSendString(st.KeyIn);
      p_.screen.Write(st.KeyIn);
      st.LineIn += st.KeyIn;
    }
  }
}

}  // namespace tarnwick
