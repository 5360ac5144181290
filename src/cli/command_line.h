#ifndef TARNWICK_CLI_COMMAND_LINE_H_
#define TARNWICK_CLI_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace tarnwick {

// The door's command line. Every part is optional: with none, the door runs as a board that
// knows nothing of options expects (drop file and configuration in the current directory).
struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  std::string error;  // kUsageError: what was wrong, for the one-line message

  std::string drop_file;   // the drop file's path; empty: look in the door directory
  std::string door_dir;    // the directory to change to first; empty: stay
  std::string node;        // the node number for the session record; empty: none given
  std::string log_file;    // the file to append session records to; empty: none
  bool stdio = false;      // the caller is on standard input and output, as port 1
  bool transcript = true;  // the plain-text transcript of the local screen
};

// Reads `args` (args[0] is the program name) with getopt_long. Prints nothing.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The text --help prints, and the one usage line (with its line end) a wrong command line
// gets.
std::string HelpText();
std::string UsageLine(const std::string& error);

}  // namespace tarnwick

#endif  // TARNWICK_CLI_COMMAND_LINE_H_
