#ifndef TARNWICK_LAUNCH_RUN_CHECK_H_
#define TARNWICK_LAUNCH_RUN_CHECK_H_

#include <string>
#include <vector>

#include "cli/command_line.h"

namespace tarnwick {

// Runs `tarnwick --check` as `command` says, in the process's environment `environment`: enters
// the door directory, sets port 1's line up as a call would (--stdio, a DOOR32.SYS line, the
// options over the variables), checks the set-up and prints the report on standard output.
// Writes no file. Returns 0 when a caller could use the door as set up, 1 otherwise.
int RunCheck(const CommandLine& command, const std::vector<std::string>& environment);

}  // namespace tarnwick

#endif  // TARNWICK_LAUNCH_RUN_CHECK_H_
