// Opening the caller's line and arming the carrier exit.
#include "port/caller_port.h"

#include "base/leading_number.h"
#include "base/local_line.h"
#include "base/port_choice.h"

namespace tarnwick {

bool CallerPort::Open() {
  const PortChoice choice = ChoosePort(p_.get_env);
  auto say_missing = [this](bool missing, const char* variable) {
    if (!missing) return;
    LocalLine(p_.screen, "");
    LocalLine(p_.screen, MissingVariableText(variable));
    LocalLine(p_.screen, "");
  };
  say_missing(choice.port_id_missing, kPortIdVariable);
  say_missing(choice.irq_id_missing, kIrqIdVariable);
  st.CommPort = choice.port;
  st.PortIrq = choice.irq;

  const CallerRecord& caller = st.caller();
  if (caller.PortText == "LOCAL") {
    st.CommPort = 0;
  } else {
    int32_t port_speed = RoundToInt32(LeadingNumber(caller.DteRate));
    const int16_t fossil = st.UseFossil ? 1 : 0;
    if (fossil) port_speed = 0;
    // Making the line may take a while (a tcp: connection): the sysop may hang up meanwhile.
    opening_ = true;
    p_.serial.SerialOpen(st.CommPort, st.PortIrq, caller.DataBits, caller.Parity, 0, port_speed,
                         st.CtsMode, fossil);
    opening_ = false;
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
