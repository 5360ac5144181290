// Reads the command line, builds the real platform pieces and runs one call. The exit status of
// a call is always 0; only --help and --version (0) and a wrong command line (2) end otherwise.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/door.h"
#include "caller/read_drop_file.h"
#include "cli/command_line.h"
#include "cli/session_log.h"
#include "dos/drop_file_name.h"
#include "dos/posix_clock.h"
#include "dos/posix_dos_files.h"
#include "dos/signals.h"
#include "dos/text_input.h"
#include "doshelp/dos_helpers.h"
#include "line/posix_input_wait.h"
#include "line/posix_serial_kit.h"
#include "screen/local_console.h"
#include "screen/screen_model.h"

extern char** environ;

namespace tarnwick {
namespace {

// Settings that stand in for environment variables the board did not set: --stdio and a
// DOOR32.SYS line are given to the serial kit and OpenLink this way. A variable that is really
// set always wins.
class EnvOverlay {
 public:
  void SetDefault(const std::string& name, const std::string& value) {
    values_.emplace(name, value);  // the first default given for a name stays
  }
  const char* Get(const char* name) const {
    if (const char* real = ::getenv(name)) return real;
    auto it = values_.find(name);
    return it == values_.end() ? nullptr : it->second.c_str();
  }
  // Every TARNWICK_COM<n> value in force.
  std::vector<std::string> LineSettings() const {
    const size_t kPrefixLength = std::strlen(kLineVariablePrefix);
    std::vector<std::string> settings;
    for (char** entry = environ; entry && *entry; ++entry) {
      if (std::strncmp(*entry, kLineVariablePrefix, kPrefixLength) != 0) continue;
      if (const char* value = std::strchr(*entry, '=')) settings.push_back(value + 1);
    }
    for (const auto& [name, value] : values_) {
      if (name.compare(0, kPrefixLength, kLineVariablePrefix) == 0 && !::getenv(name.c_str())) {
        settings.push_back(value);
      }
    }
    return settings;
  }

 private:
  std::map<std::string, std::string> values_;
};

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The files that are the caller's line, so that none of them is also taken for the sysop's
// console or log. `uses_stdio` is set when standard input and output are the line.
std::vector<struct stat> CallerLineFiles(const EnvOverlay& env, bool* uses_stdio) {
  std::vector<struct stat> files;
  auto add_fd = [&files](int fd) {
    struct stat st;
    if (fstat(fd, &st) == 0) files.push_back(st);
  };
  for (const std::string& value : env.LineSettings()) {
    if (value == kStdioLine) {
      *uses_stdio = true;
      add_fd(STDIN_FILENO);
      add_fd(STDOUT_FILENO);
    } else if (value.rfind(kDescriptorLinePrefix, 0) == 0) {
      add_fd(DescriptorLineNumber(value));
    } else if (!value.empty()) {
      struct stat st;
      if (stat(value.c_str(), &st) == 0) files.push_back(st);
    }
  }
  return files;
}

bool IsOneOf(int fd, const std::vector<struct stat>& files) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  for (const struct stat& file : files) {
    if (SameFile(st, file)) return true;
  }
  return false;
}

// A name given on the command line, made independent of a later change of directory.
std::string FromStartDirectory(const std::string& name) {
  if (name.empty() || name[0] == '/') return name;
  std::vector<char> cwd(4096);
  if (!getcwd(cwd.data(), cwd.size())) return name;
  return std::string(cwd.data()) + "/" + name;
}

// The drop file the door will read, found the way the start-up order finds it, so that a
// DOOR32.SYS line can be set up before the door starts. Empty when there is none.
std::string DropFileToRead(const std::string& given) {
  if (!given.empty()) return given;
  PosixDosFiles files;
  for (const char* name : {"DOOR.SYS", "CALLINFO.BBS", "DOOR32.SYS"}) {
    int16_t count = 0;
    CountMatchingFiles(files, std::string(name) + '\0', count);
    if (count != 0) return name;
  }
  return "";
}

// Makes a DOOR32.SYS serial or telnet call's inherited descriptor port 1, the way WCPORTID=1,
// WCIRQID=4 and TARNWICK_COM1=fd:N would. Also takes the node from the file when none was
// given.
void UseDoor32Line(const std::string& drop_file, EnvOverlay& env, std::string& node) {
  if (DropFormatOf(drop_file) != DropFormat::kDoor32) return;
  PosixDosFiles files;
  int fd = -1;
  if (files.OpenForReading(drop_file, fd) != 0) return;  // the door reports it
  Door32Line line;
  {
    TextInput in(fd);
    line = ReadDoor32Line(in);
  }
  if (node.empty() && line.node > 0) node = std::to_string(line.node);
  if (line.comm_type != 1 && line.comm_type != 2) return;
  env.SetDefault("WCPORTID", "1");
  env.SetDefault("WCIRQID", "4");
  env.SetDefault(LineVariableName(1), kDescriptorLinePrefix + std::to_string(line.descriptor));
  if (line.comm_type == 2) env.SetDefault(kTelnetVariable, "1");
}

const char* EndName(CallEnd::Kind kind) {
  switch (kind) {
    case CallEnd::Kind::kNone: break;
    case CallEnd::Kind::kNormal: return "normal";
    case CallEnd::Kind::kStartupFailure: return "startup-failure";
    case CallEnd::Kind::kCarrierLost: return "carrier-lost";
    case CallEnd::Kind::kTimeExpired: return "time-expired";
    case CallEnd::Kind::kInactive: return "inactive";
    case CallEnd::Kind::kConsoleGone: return "console-gone";
    case CallEnd::Kind::kFault: return "fault";
    case CallEnd::Kind::kSignal: return "signal";
  }
  return "normal";
}

// A text in double quotes for the log; LogSafe later masks control bytes.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// "SIGTERM" for 15; the number for a signal the C library has no name for.
std::string SignalName(int sig) {
  const char* name = sigabbrev_np(sig);
  return name ? std::string("SIG") + name : std::to_string(sig);
}

// The one record of the call: who, how it ended and how long it took.
void WriteCallRecord(const Door& door, double seconds) {
  const CallEnd& end = door.call_end();
  std::string record =
      "call caller=" + Quoted(door.st.caller().CallerName) + " ended=" + EndName(end.kind);
  if (end.kind == CallEnd::Kind::kFault) {
    record += " code=" + std::to_string(end.code);
  } else if (end.kind == CallEnd::Kind::kStartupFailure) {
    record += " reason=" + Quoted(door.startup_failure());
  } else if (end.kind == CallEnd::Kind::kSignal) {
    record += " signal=" + SignalName(end.code);
  }
  const long total = seconds > 0 ? static_cast<long>(seconds + 0.5) : 0;
  char length[64];
  std::snprintf(length, sizeof length, " length=%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                total % 60);
  SessionLine(record + length);
}

int RunDoor(const CommandLine& command) {
  PosixClock clock;
  const double started = clock.SteadySeconds();

  const std::string drop_file = FromStartDirectory(command.drop_file);
  const std::string log_path = FromStartDirectory(command.log_file);
  std::string node = command.node;

  SessionLogSetup log_setup;
  std::string log_error;
  if (!log_path.empty()) {
    log_setup.file_fd = OpenSessionLogFile(log_path);
    if (log_setup.file_fd < 0) log_error = std::strerror(errno);
  }
  std::string dir_error;
  if (!command.door_dir.empty() && chdir(command.door_dir.c_str()) != 0) {
    dir_error = std::strerror(errno);
  }

  EnvOverlay env;
  if (command.stdio) {
    env.SetDefault("WCPORTID", "1");
    env.SetDefault("WCIRQID", "4");
    env.SetDefault(LineVariableName(1), kStdioLine);
  } else if (dir_error.empty() || !drop_file.empty()) {
    UseDoor32Line(DropFileToRead(drop_file), env, node);
  }
  auto get_env = [&env](const char* name) { return env.Get(name); };

  bool stdio_line = false;
  const std::vector<struct stat> line_files = CallerLineFiles(env, &stdio_line);
  // Standard error may be the caller's line (inetd hands a door its socket on all three).
  const bool stderr_is_line = IsOneOf(STDERR_FILENO, line_files);
  const bool stderr_free = isatty(STDERR_FILENO) == 0 && !stderr_is_line;
  log_setup.to_stderr = stderr_free;
  log_setup.node = node;
  ConfigureSessionLog(log_setup);
  if (!log_error.empty()) SessionNote("cannot open the log file " + log_path + ": " + log_error);
  if (!dir_error.empty()) {
    const std::string text =
        "cannot enter the door directory " + command.door_dir + ": " + dir_error;
    SessionNote(text);
    // A sysop trying the door at a terminal sees it there.
    if (isatty(STDERR_FILENO) && !stderr_is_line) {
      std::fprintf(stderr, "tarnwick: %s\n", text.c_str());
    }
    return 2;
  }

  InstallSignalHandlers();

  const bool stdout_is_line = stdio_line || IsOneOf(STDOUT_FILENO, line_files);
  ScreenModel screen;
  LocalConsole::Choice choice;
  choice.setting = env.Get("TARNWICK_CONSOLE");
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
                    wait,   get_env,         EndingSignal};
  DoorOptions options;
  options.drop_file = drop_file;
  {
    Door door(platform, options);
    door.Run();
    local.Restore(screen);
    RestoreAllTerminals();
    WriteCallRecord(door, clock.SteadySeconds() - started);
  }
  return 0;
}

}  // namespace
}  // namespace tarnwick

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
    case CommandLine::Action::kRun: break;
  }
  try {
    return tarnwick::RunDoor(command);
  } catch (...) {
    tarnwick::RestoreAllTerminals();
  }
  return 0;
}
