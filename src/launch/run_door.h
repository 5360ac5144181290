#ifndef TARNWICK_LAUNCH_RUN_DOOR_H_
#define TARNWICK_LAUNCH_RUN_DOOR_H_

#include <string>
#include <vector>

#include "cli/command_line.h"

namespace tarnwick {

// Runs one call as `command` says, in the process's environment `environment` ("NAME=value"
// entries): builds the real platform pieces, picks the console and the caller's line, runs the
// door, restores the terminals and writes the session record. Returns the exit status: 0 for
// every call, 2 when the door directory cannot be entered or the log file cannot be opened.
int RunDoor(const CommandLine& command, const std::vector<std::string>& environment);

}  // namespace tarnwick

#endif  // TARNWICK_LAUNCH_RUN_DOOR_H_
