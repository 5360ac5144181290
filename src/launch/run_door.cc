#include "launch/run_door.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/door.h"
#include "dosfs/posix_dos_files.h"
#include "host/posix_clock.h"
#include "host/signals.h"
#include "launch/call_record.h"
#include "launch/caller_line.h"
#include "launch/env_overlay.h"
#include "line/posix_input_wait.h"
#include "line/posix_serial_kit.h"
#include "log/session_log.h"
#include "screen/local_console.h"
#include "screen/screen_model.h"

namespace tarnwick {

int RunDoor(const CommandLine& command, const std::vector<std::string>& environment) {
  // First of all: a signal that comes while the door is still setting up ends the call with
  // its record too, rather than the process with none.
  InstallSignalHandlers();
  PosixClock clock;
  const double started = clock.SteadySeconds();

  const std::string drop_file = FromStartDirectory(command.drop_file);
  const std::string log_path = FromStartDirectory(command.log_file);
  std::string node = command.node;

  std::string dir_error;
  if (!command.door_dir.empty() && chdir(command.door_dir.c_str()) != 0) {
    dir_error = std::strerror(errno);
  }

  EnvOverlay env(environment, command.settings);
  auto get_env = [&env](const char* name) { return env.Get(name); };
  const PortOneOptions port_one = PortOneOptionsOf(command);
  if (dir_error.empty() || !drop_file.empty()) {
    PosixDosFiles files(get_env);
    SetUpCallerLine(port_one, drop_file, files, env, node);
  }

  bool stdio_line = false;
  const std::vector<struct stat> line_files = CallerLineFiles(env, &stdio_line);
  // Standard error may be the caller's line (inetd hands a door its socket on all three).
  const bool stderr_is_line = IsOneOf(STDERR_FILENO, line_files);
  auto tell_sysop = [stderr_is_line](const std::string& text) {
    if (!stderr_is_line) std::fprintf(stderr, "tarnwick: %s\n", text.c_str());
  };

  SessionLogSetup log_setup;
  if (!log_path.empty()) {
    log_setup.file_fd = OpenSessionLogFile(log_path);
    if (log_setup.file_fd < 0) {
      // Every record of the call would be lost: the door does not run without its log.
      tell_sysop(LogFileOpenFailureText(log_path, errno));
      return 2;
    }
  }
  // A terminal on standard error is where a sysop who started the door at it reads why the call
  // ended; the console may be drawing on that terminal, so its lines wait for the console's
  // restoring.
  const bool stderr_is_terminal = isatty(STDERR_FILENO) != 0;
  log_setup.to_stderr = !stderr_is_terminal && !stderr_is_line;
  log_setup.hold_for_stderr = stderr_is_terminal && !stderr_is_line;
  log_setup.node = node;
  ConfigureSessionLog(log_setup);
  if (!dir_error.empty()) {
    SessionNote("cannot enter the door directory " + command.door_dir + ": " + dir_error);
    ReleaseHeldLines();
    return 2;
  }

  const bool stdout_is_line = stdio_line || IsOneOf(STDOUT_FILENO, line_files);
  ScreenModel screen;
  LocalConsole::Choice choice;
  choice.setting = env.Get(kConsoleVariable);
  choice.stdout_is_line = stdout_is_line;
  // The transcript goes where the caller's line is not: standard error when standard output
  // is the line. Standard error itself may be the line too.
  choice.transcript_fd = STDOUT_FILENO;
  if (stdout_is_line) choice.transcript_fd = stderr_is_line ? -1 : STDERR_FILENO;
  if (!command.transcript) choice.transcript_fd = -1;
  LocalConsole local(choice, screen);

  PosixSerialKit serial(get_env);
  PosixDosFiles files(get_env);
  PosixInputWait wait;
  Platform platform{screen, local.console(), local.keyboard(), serial, clock, files,
                    wait,   get_env,         EndingSignal,      SessionNote};
  DoorOptions options;
  options.drop_file = drop_file;
  options.use_alias = command.alias;
  options.remote = port_one.MakePortOneThePort();
  {
    Door door(platform, options);
    door.Run();
    local.Restore(screen);
    RestoreAllTerminals();
    ReleaseHeldLines();
    CallFacts facts;
    facts.caller = door.st.caller().CallerName;
    facts.end = door.call_end();
    facts.startup_reason = door.startup_failure();
    facts.searches = door.st.SearchCount;
    // Taken when the door gave the line back; a line it never closed still knows it.
    facts.charset =
        door.caller_charset().empty() ? serial.CallerLineFacts().charset : door.caller_charset();
    facts.seconds = clock.SteadySeconds() - started;
    SessionLine(CallRecordText(facts));
  }
  return 0;
}

}  // namespace tarnwick
