/*
 * Joins fixed wording with run-time values into messages, keeping no state.
 */
#include "base/caller_texts.h"

#include "base/text_rules.h"

namespace tarnwick {

// NumberText must bring the blanks around the number: 5 gives "error 5 on port", though neither
// literal has one there.
std::string ListOpenFatalText(const std::string& name, int error, int port) {
  return " Unable to open list file " + name + ", error" + NumberText(error) + "on port" +
         NumberText(port);
}

std::string TimeExpiredText(const std::string& first_name) {
  return " Sorry, " + first_name + " - your time has expired for this call.";
}

}  // namespace tarnwick
