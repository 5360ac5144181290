#ifndef TARNWICK_CHECK_CHECK_SETUP_H_
#define TARNWICK_CHECK_CHECK_SETUP_H_

#include <functional>
#include <string>

#include "base/door_state.h"

namespace tarnwick {

// What the set-up check is asked to look at.
struct CheckRequest {
  // The drop file's host path as the door would be given it; empty: DOOR.SYS, CALLINFO.BBS,
  // then DOOR32.SYS in the current directory.
  std::string drop_file;
  // The environment as the call would see it (the drive map, port 1's line, WCPORTID ...).
  std::function<const char*(const char*)> get_env;
  // How the call reads the drop file: --alias, and --stdio or --line making the call remote.
  CallerReading reading;
  // The --log file's host path, from the directory the door was started in; empty: none.
  std::string log_file;
};

// Checks the door set up in the current directory without a caller, reading TARNWICK.CFG,
// the drop file and the lists with the door's own readers and writing nothing: appends to
// `report` one line per board with its list resolved to the host path, the drop file's
// caller, port, minutes, page length and colour, port 1's line, one "problem:" line per
// mistake saying what to change, and one "note:" line per thing the door reads past. Returns
// 0 when a caller could use the door as set up, 1 otherwise.
int CheckSetUp(const CheckRequest& request, std::string& report);

}  // namespace tarnwick

#endif  // TARNWICK_CHECK_CHECK_SETUP_H_
