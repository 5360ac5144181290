/*
 * Works out a remote call's port and interrupt from environment variables, and words the notice
 * for a missing one.
 */
#include "base/port_choice.h"

#include "base/leading_number.h"

namespace tarnwick {

PortChoice ChoosePort(const std::function<const char*(const char*)>& get_env) {
  // An empty get_env or a null value reads as "", which LeadingNumber turns into 0.
  auto env = [&get_env](const char* name) -> std::string {
    const char* value = get_env ? get_env(name) : nullptr;
    return value ? value : "";
  };
  const std::string port_id = env(kPortIdVariable);
  const std::string irq_id = env(kIrqIdVariable);
  PortChoice choice;
  choice.port_id_missing = port_id.empty();
  choice.irq_id_missing = irq_id.empty();
  choice.port = RoundToInt16(LeadingNumber(port_id));
  choice.irq = RoundToInt16(LeadingNumber(irq_id));
  const double com_base = LeadingNumber(env(kComBaseVariable));
  // Runs after WCPORTID so that it wins: WCPORTID "1" with COMBASE "3" gives 3, with "0" stays 1.
  if (com_base > 0) choice.port = RoundToInt16(com_base);
  return choice;
}

std::string MissingVariableText(const char* variable) {
  return std::string("Environment variable ") + variable + " is missing - SEE DOC";
}

}  // namespace tarnwick
