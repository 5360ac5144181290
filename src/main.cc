// Reads the command line and runs what it asks for. The exit status of a call is always 0; only
// --help and --version (0), --check (0 or 1) and a command line, door directory or log file the
// door cannot use (2) end otherwise.
#include <cstdio>
#include <string>
#include <vector>

#include "base/door.h"
#include "cli/command_line.h"
#include "host/signals.h"
#include "launch/env_overlay.h"
#include "launch/run_check.h"
#include "launch/run_door.h"

int main(int argc, char** argv) {
  using tarnwick::CommandLine;
  const CommandLine command =
      tarnwick::ParseCommandLine(std::vector<std::string>(argv, argv + argc));
  switch (command.action) {
    case CommandLine::Action::kHelp:
      std::fputs(tarnwick::HelpText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Action::kVersion:
      std::printf("tarnwick %s\n", tarnwick::kVersionText);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Action::kUsageError:
      std::fputs(tarnwick::UsageLine(command.error).c_str(), stderr);
      return 2;
    case CommandLine::Action::kCheck:
      return tarnwick::RunCheck(command, tarnwick::ProcessEnvironment());
    case CommandLine::Action::kRun: break;
  }
  try {
    return tarnwick::RunDoor(command, tarnwick::ProcessEnvironment());
  } catch (...) {
    tarnwick::RestoreAllTerminals();
  }
  return 0;
}
