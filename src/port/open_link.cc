// Opening the caller's line, arming the carrier exit, and the sysop's status bar.
#include <cstdio>

#include "base/door.h"
#include "base/leading_number.h"
#include "base/local_line.h"
#include "port/caller_port.h"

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

}  // namespace

bool CallerPort::Open() {
  auto env = [this](const char* name) -> std::string {
    const char* value = p_.get_env ? p_.get_env(name) : nullptr;
    return value ? value : "";
  };
  const std::string port_id = env("WCPORTID");
  const std::string irq_id = env("WCIRQID");
  if (port_id.empty()) {
    LocalLine(p_.screen, "");
    LocalLine(p_.screen, "Environment variable WCPORTID is missing - SEE DOC");
    LocalLine(p_.screen, "");
  }
  if (irq_id.empty()) {
    LocalLine(p_.screen, "");
    LocalLine(p_.screen, "Environment variable WCIRQID is missing - SEE DOC");
    LocalLine(p_.screen, "");
  }
  st.CommPort = RoundToInt16(LeadingNumber(port_id));
  st.PortIrq = RoundToInt16(LeadingNumber(irq_id));
  const double com_base = LeadingNumber(env("COMBASE"));
  if (com_base > 0) st.CommPort = RoundToInt16(com_base);

  const CallerRecord& caller = st.caller();
  if (caller.PortText == "LOCAL") {
    st.CommPort = 0;
  } else {
    int32_t port_speed = RoundToInt32(LeadingNumber(caller.DteRate));
    const int16_t fossil = st.UseFossil ? 1 : 0;
    if (fossil) port_speed = 0;
    p_.serial.SerialOpen(st.CommPort, st.PortIrq, caller.DataBits, caller.Parity, 0, port_speed,
                         st.CtsMode, fossil);
    // A filter of the line may carry the clearing form feed differently for a colour caller.
    p_.serial.SetCallerColour(caller.AnsiEnabled);
    if (fossil && st.PortIrq != 0x1954) {
      st.FossilInitFailed = true;
      fossil_port_ = st.CommPort;
      st.CommPort = 0;
      return false;
    }
    if (st.CommPort > 0) phase_.ArmCarrierExit();
    line_unopened_ = st.CommPort > 0 && p_.serial.LineLost();
  }
  return true;
}

void Door::OpenLink() {
  if (!port_->Open()) return;
  const CallerRecord& caller = st.caller();

  // The status bar, on the local screen only.
  ScreenModel& screen = p_.screen;
  const std::string full_row(ScreenModel::kCols, ' ');
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    screen.Locate(row, 1);
    screen.Write(full_row);
  }
  screen.SetColor(0, 7);
  const std::string bar(78, ' ');
  WriteAt(screen, 24, 1, bar);
  WriteAt(screen, 25, 1, bar);
  WriteAt(screen, 24, 5, std::string(kProgramName).substr(0, 30));
  const std::string entered = ClockText(p_.clock.Now());
  if (st.CommPort > 0) {
    WriteAt(screen, 24, 40, caller.PortName + " at " + caller.BaudText + " entered at " + entered);
  } else {
    WriteAt(screen, 24, 40, "LOCAL MODE entered at " + entered);
  }
  WriteAt(screen, 25, 5, caller.CallerName + " authorized until " + AuthorizedUntil());
  WriteAt(screen, 25, 55, "Security: " + NumberText(caller.SecurityLevel));
  screen.SetColor(7, 0);
  screen.SetWindow(1, 23);
  screen.Locate(1, 1);
}

void Door::DrawStatusBarCallerRow() {
  ScreenModel& screen = p_.screen;
  const int row = screen.CursorRow();
  const int col = screen.CursorCol();
  const int fg = screen.Foreground();
  const int bg = screen.Background();
  const CallerRecord& caller = st.caller();
  screen.SetColor(0, 7);
  WriteAt(screen, 25, 1, std::string(78, ' '));
  WriteAt(screen, 25, 5, caller.CallerName + " authorized until " + AuthorizedUntil());
  WriteAt(screen, 25, 55, "Security: " + NumberText(caller.SecurityLevel));
  screen.SetColor(fg, bg);
  screen.Locate(row, col);
}

}  // namespace tarnwick
