#ifndef TARNWICK_CONSOLE_STATUS_BAR_H_
#define TARNWICK_CONSOLE_STATUS_BAR_H_

#include <string>

#include "base/door_state.h"
#include "host/clock.h"
#include "screen/screen_model.h"

namespace tarnwick {

// The sysop's status bar: rows 24 and 25 of the local screen, below the window the call
// scrolls in (rows 1-23). Row 24 names the program, the port and speed (or LOCAL MODE) and the
// time the caller entered; row 25 the caller, the authorised-until stamp and the security
// level. The caller never sees it.
class StatusBar {
 public:
  // The three outlive the bar (the door owns it and them).
  StatusBar(ScreenModel& screen, Clock& clock, const DoorState& st);

  // Clears the whole screen, lays the bar out with `authorized_until` on row 25, and leaves
  // the window at rows 1-23 with the cursor at its top, in the default colour.
  void Draw(const std::string& authorized_until);
  // Row 25 again, with the stamp as it stands now; the cursor and the colour stay as they were.
  void DrawCallerRow(const std::string& authorized_until);

 private:
  void WriteCallerRow(const std::string& authorized_until);

  ScreenModel& screen_;
  Clock& clock_;
  const DoorState& st;
};

}  // namespace tarnwick

#endif  // TARNWICK_CONSOLE_STATUS_BAR_H_
