// Opening the caller's line and arming the carrier exit.
#include "port/caller_port.h"

#include "base/leading_number.h"
#include "base/local_line.h"

namespace tarnwick {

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

}  // namespace tarnwick
