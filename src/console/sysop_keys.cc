// The sysop's keys in a remote call: hang-up, minutes given or taken, and the chat.
#include "console/sysop_keys.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/auth_stamp.h"
#include "base/live_refresh.h"
#include "console/status_bar.h"
#include "port/caller_port.h"
#include "screen/key_decoder.h"

namespace tarnwick {
namespace {

constexpr char kEscape = 27;
constexpr const char* kChatOpens = " The sysop would like a word with you.";
constexpr const char* kChatCloses = " Back to where you were.";
// A chat line ends here by itself, so that the erase key never has to reach a row above.
constexpr size_t kChatWidth = 79;
// The most keys KeysMeanwhile keeps for the next wait for a key; more are dropped, as a full
// keyboard buffer drops them.
constexpr size_t kMaxKeptKeys = 64;

int ShorterTimeout(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

}  // namespace

SysopKeys::SysopKeys(Platform& platform, const DoorState& state, const CallPhase& phase,
                     CallerPort& port, StatusBar& status_bar, MinutesGiven minutes_given)
    : p_(platform),
      st(state),
      phase_(phase),
      port_(port),
      status_bar_(status_bar),
      minutes_given_(std::move(minutes_given)) {}

std::string SysopKeys::AuthorizedUntil() const {
  return ShiftAuthStamp(st.caller().AuthUntil, minutes_);
}

void SysopKeys::Key(const std::string& key, double& idle_since) {
  // Keys with a character are the sysop's too, and mean nothing here.
  if (key.size() != 2 || key[0] != '\0') return;
  switch (key[1]) {
    case kScanAltH: port_.HangUp(); break;
    case kScanUp: GiveMinutes(kSysopMinutesStep); break;
    case kScanDown: GiveMinutes(-kSysopMinutesStep); break;
    case kScanAltC:
      if (phase_.stage() == CallPhase::Stage::kInCall && phase_.carrier_exit_armed()) {
        idle_since += Chat();
      }
      break;
    default: break;
  }
}

void SysopKeys::KeysMeanwhile() {
  if (MeanwhileFd() < 0) return;
  for (std::string key = p_.keyboard.ReadNoWait(); !key.empty(); key = p_.keyboard.ReadNoWait()) {
    const bool at_once = key.size() == 2 && key[0] == '\0' &&
                         (key[1] == kScanAltH || key[1] == kScanUp || key[1] == kScanDown);
    if (at_once) {
      double unused = 0;
      Key(key, unused);
    } else if (kept_.size() < kMaxKeptKeys) {
      kept_.push_back(std::move(key));
    }
  }
}

int SysopKeys::MeanwhileFd() const {
  if (st.CommPort == 0 || !p_.keyboard.Present()) return -1;
  return p_.keyboard.WaitFd();
}

std::string SysopKeys::NextKey() {
  if (kept_.empty()) return p_.keyboard.ReadNoWait();
  std::string key = std::move(kept_.front());
  kept_.pop_front();
  return key;
}

void SysopKeys::GiveMinutes(int minutes) {
  minutes_ += minutes;
  if (minutes_given_) minutes_given_(minutes);
  status_bar_.DrawCallerRow(AuthorizedUntil());
  p_.console.Refresh(p_.screen);
}

void SysopKeys::ChatEcho(char key, size_t& column) {
  const auto byte = static_cast<unsigned char>(key);
  if (byte == '\r' || column >= kChatWidth) {
    port_.SerialSendString("\r\n");
    p_.screen.LineEnd();
    column = 0;
    if (byte == '\r') return;
  }
  if (byte == 8 || byte == 127) {
    if (column == 0) return;
    port_.SerialSendString("\b \b");
    p_.screen.Write("\x1d \x1d");
    --column;
    return;
  }
  if (byte < 32) return;  // other control bytes, the caller's ESC among them, show nothing
  port_.SerialSendString(std::string_view(&key, 1));
  p_.screen.Write(std::string_view(&key, 1));
  ++column;
}

double SysopKeys::Chat() {
  const double started = p_.clock.SteadySeconds();
  ScreenModel& screen = p_.screen;
  // What both sides see of the line the door waits on: the caller's bytes since the last line
  // end (prompt, colour and what was typed), and the local row up to the cursor.
  std::string caller_line = port_.sent_to_caller();
  const size_t line_end = caller_line.find_last_of("\n\f");
  if (line_end != std::string::npos) caller_line.erase(0, line_end + 1);
  if (caller_line.size() > CallerPort::kMaxCallerLine) {
    caller_line.erase(0, caller_line.size() - CallerPort::kMaxCallerLine);
  }
  const int row = screen.CursorRow();
  std::vector<Cell> local_line;
  for (int col = 1; col < std::min(screen.CursorCol(), ScreenModel::kCols + 1); ++col) {
    local_line.push_back(screen.At(row, col));
  }
  const int fg = screen.Foreground();
  const int bg = screen.Background();

  port_.SerialSendString(std::string("\r\n\r\n") + kChatOpens + "\r\n");
  screen.LineEnd();
  screen.LineEnd();
  screen.Write(kChatOpens);
  screen.LineEnd();
  size_t column = 0;
  double last_refresh = p_.clock.SteadySeconds();
  for (;;) {
    port_.NoticeCallerGone();  // a lost line or the sysop's hang-up ends the chat with the call
    const std::string key = NextKey();
    if (key.size() == 1 && key[0] == kEscape) break;
    if (!key.empty()) {
      if (key.size() == 2 && key[0] == '\0') {
        double unused = 0;
        if (key[1] != kScanAltC) Key(key, unused);
      } else {
        ChatEcho(key[0], column);
      }
      continue;
    }
    if (p_.keyboard.Gone()) break;  // nobody is left at the console to end it
    if (port_.SerialDataWaiting() > 0) {
      ChatEcho(static_cast<char>(p_.serial.SerialReadChar()), column);
      // A caller who types without pause must not keep the sysop's screen from following.
      if (LiveRefreshDue(p_.clock.SteadySeconds(), last_refresh)) p_.console.Refresh(screen);
      continue;
    }
    p_.console.Refresh(screen);
    last_refresh = p_.clock.SteadySeconds();
    port_.SerialSendPending();
    int timeout_ms = ShorterTimeout(p_.keyboard.WaitTimeoutMs(), p_.serial.WaitTimeoutMs());
    timeout_ms = ShorterTimeout(timeout_ms, p_.console.RetryMs());
    p_.wait.Wait(p_.keyboard.WaitFd(), p_.serial.WaitFd(), timeout_ms);
  }

  port_.SerialSendString(std::string("\r\n") + kChatCloses + "\r\n\r\n" + caller_line);
  screen.LineEnd();
  screen.Write(kChatCloses);
  screen.LineEnd();
  screen.LineEnd();
  for (const Cell& cell : local_line) {
    screen.SetColor(cell.fg, cell.bg);
    const char ch = static_cast<char>(cell.ch);
    screen.Write(std::string_view(&ch, 1));
  }
  screen.SetColor(fg, bg);
  p_.console.Refresh(screen);
  return p_.clock.SteadySeconds() - started;
}

}  // namespace tarnwick
