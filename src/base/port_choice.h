#ifndef TARNWICK_BASE_PORT_CHOICE_H_
#define TARNWICK_BASE_PORT_CHOICE_H_

#include <cstdint>
#include <functional>
#include <string>

namespace tarnwick {

// The board's variables that say which port and interrupt a remote call uses.
inline constexpr char kPortIdVariable[] = "WCPORTID";
inline constexpr char kIrqIdVariable[] = "WCIRQID";
inline constexpr char kComBaseVariable[] = "COMBASE";

// The port a remote call opens, as the environment gives it.
struct PortChoice {
  int16_t port = 0;  // WCPORTID as a number, or COMBASE in its place when that is above 0
  int16_t irq = 0;   // WCIRQID as a number
  bool port_id_missing = false;  // WCPORTID unset or empty: the door says so on the local screen
  bool irq_id_missing = false;   // WCIRQID unset or empty: likewise
};

// The one rule for the port of a call, for the call and the set-up check alike.
PortChoice ChoosePort(const std::function<const char*(const char*)>& get_env);

// The local-screen line the door shows for a variable the board left unset:
// "Environment variable WCIRQID is missing - SEE DOC".
std::string MissingVariableText(const char* variable);

}  // namespace tarnwick

#endif  // TARNWICK_BASE_PORT_CHOICE_H_
