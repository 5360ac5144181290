/*
 * Lays out the caller's line from the command and the environment, hands it to CheckSetUp as one
 * request, and turns the result into printed text and an exit status. The settings meet in the
 * overlay `env`, which the later steps read through `get_env`.
 */
#include "launch/run_check.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "check/check_setup.h"
#include "dosfs/posix_dos_files.h"
#include "launch/caller_line.h"
#include "launch/env_overlay.h"

namespace tarnwick {

int RunCheck(const CommandLine& command, const std::vector<std::string>& environment) {
  // Both paths are worked out before the chdir below, which changes what a relative path means.
  const std::string drop_file = FromStartDirectory(command.drop_file);
  const std::string log_file = FromStartDirectory(command.log_file);
  if (!command.door_dir.empty() && chdir(command.door_dir.c_str()) != 0) {
    std::printf(
        "problem: cannot enter the door directory %s (%s): give --dir the directory "
        "that holds TARNWICK.CFG\nnot ready: 1 problem to put right (0 notes)\n",
        command.door_dir.c_str(), std::strerror(errno));
    std::fflush(stdout);
    return 1;
  }
  EnvOverlay env(environment, command.settings);
  auto get_env = [&env](const char* name) { return env.Get(name); };
  std::string node = command.node;
  const PortOneOptions port_one = PortOneOptionsOf(command);
  {
    PosixDosFiles files(get_env);
    SetUpCallerLine(port_one, drop_file, files, env, node);
  }
  CheckRequest request;
  request.drop_file = drop_file;
  request.reading.remote = port_one.MakePortOneThePort();
  request.reading.use_alias = command.alias;
  request.log_file = log_file;
  request.get_env = get_env;
  std::string report;
  const int status = CheckSetUp(request, report);
  std::fputs(report.c_str(), stdout);
  // A report that could not be flushed must not count as ready, so this returns 1 whatever
  // `status` says.
  if (std::fflush(stdout) != 0) return 1;
  return status;
}

}  // namespace tarnwick
