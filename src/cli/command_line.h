#ifndef TARNWICK_CLI_COMMAND_LINE_H_
#define TARNWICK_CLI_COMMAND_LINE_H_

#include <map>
#include <string>
#include <vector>

namespace tarnwick {

// The door's command line. Every part is optional: with none, the door runs as a board that
// knows nothing of options expects (drop file and configuration in the current directory).
struct CommandLine {
  enum class Action { kRun, kCheck, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  std::string error;  // kUsageError: what was wrong, for the one-line message

  std::string drop_file;   // the drop file's path; empty: look in the door directory
  std::string door_dir;    // the directory to change to first; empty: stay
  std::string node;        // the node number for the session record; empty: none given
  std::string log_file;    // the file to append session records to; empty: none
  bool stdio = false;      // the caller is on standard input and output, as port 1
  bool transcript = true;  // the plain-text transcript of the local screen
  bool alias = false;      // the caller is called by the drop file's alias, not the real name
  // The TARNWICK_* settings given as options, by variable name. Each wins over the variable
  // of the same name in the environment.
  std::map<std::string, std::string> settings;
};

// What each option does: ParseCommandLine switches on it with no default, so a row whose
// option has no case there does not build. Each option has exactly one row (a test holds it).
enum class OptionId {
  kDropFile,
  kDir,
  kNode,
  kStdio,
  kLine,
  kTelnet,
  kNoTelnet,
  kDrive,
  kConsole,
  kIdleMinutes,
  kCharset,
  kPageLength,
  kAlias,
  kLog,
  kNoTranscript,
  kCheck,
  kHelp,
  kVersion,
};

// One option of the command line. The parser, --help, the usage line and the tests of the
// manual page and the guide all read kOptions, so an option cannot be added in one place only.
struct OptionRow {
  OptionId id;
  const char* name;        // the long name, without "--"
  char letter;             // the short form, or 0
  const char* value_name;  // what the value is called in --help ("FILE"); nullptr: a flag
  // The TARNWICK_* variable the option stands for, or nullptr. A flag with a variable sets it
  // to `flag_value`; an option with a value sets it to the value.
  const char* variable;
  const char* flag_value;
  const char* help;  // one or more lines for --help, without the option's own column
};

extern const std::vector<OptionRow> kOptions;

// Reads `args` (args[0] is the program name) with getopt_long. Prints nothing.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The text --help prints, and the one usage line (with its line end) a wrong command line or a
// log file that cannot be opened gets.
std::string HelpText();
std::string UsageLine(const std::string& error);

}  // namespace tarnwick

#endif  // TARNWICK_CLI_COMMAND_LINE_H_
