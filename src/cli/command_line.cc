/*
 * Turns the program's arguments into one CommandLine and builds the help and usage texts. A single
 * option table feeds both getopt_long and the help, so a row added there reaches both, while the
 * parser's switch still needs a case for its id. Options that stand for an environment variable
 * are checked and stored under that variable's name, and the others set fields or flags directly.
 * The first mistake found ends the parse with a usage error in place of the result. Parsing relies
 * on getopt's global variables, so two parses must not run at the same time.
 */
#include "cli/command_line.h"

#include <getopt.h>

#include <cstring>

#include "base/door.h"
#include "caller/drop_file_name.h"
#include "dosfs/ascii_case.h"
#include "dosfs/posix_dos_files.h"
#include "host/setting_number.h"
#include "line/caller_charset.h"
#include "line/line_device.h"
#include "line/line_filters.h"
#include "line/page_length_setting.h"
#include "screen/local_console.h"

namespace tarnwick {

// A row without a value name is a plain flag. If such a row names a variable, the text after the
// variable is what the flag stores, so --telnet and --no-telnet write "1" and "0" to the same
// variable and the later one counts. The place of a row also serves as its code during the parse.
// A line break in a help text is followed by an indent when the help is built, so the texts carry
// no indent of their own.
const std::vector<OptionRow> kOptions = {
    {OptionId::kDropFile, "drop-file", 'f', "FILE", nullptr, nullptr,
     "the drop file (the same as DROPFILE)"},
    {OptionId::kDir, "dir", 'd', "DIR", nullptr, nullptr,
     "the door directory: TARNWICK.CFG and the names in it\n"
     "are found there (default: the current directory)"},
    {OptionId::kNode, "node", 'n', "N", nullptr, nullptr,
     "the node number, shown in the session record"},
    {OptionId::kStdio, "stdio", 0, nullptr, nullptr, nullptr,
     "the caller is on standard input and output (port 1),\n"
     "and the call is remote whatever the drop file says"},
    {OptionId::kLine, "line", 0, "LINE", kPortOneLineVariable, nullptr,
     "port 1's line: a device path, stdio, fd:N or\n"
     "tcp:HOST:PORT (a board that waits for the door);\n"
     "port 1 is then the call's port, as with --stdio"},
    {OptionId::kTelnet, "telnet", 0, nullptr, kTelnetVariable, "1",
     "the door is the telnet server on a stdio, fd:N or tcp:\n"
     "line: it offers echo, character and binary mode"},
    {OptionId::kNoTelnet, "no-telnet", 0, nullptr, kTelnetVariable, "0",
     "plain bytes both ways on every line, also a DOOR32.SYS\n"
     "telnet line, for a board that speaks telnet itself"},
    {OptionId::kDrive, "drive", 0, "L=DIR", kDriveVariablePrefix, nullptr,
     "drive L: is the host directory DIR (repeatable;\n"
     "default: every drive is /)"},
    {OptionId::kConsole, "console", 0, "PATH", kConsoleVariable, nullptr,
     "the sysop's console: a terminal device, or none"},
    {OptionId::kIdleMinutes, "idle-minutes", 0, "N", kIdleMinutesVariable, nullptr,
     "end a call after N minutes without a key (default 10;\n"
     "0: never)"},
    {OptionId::kCharset, "charset", 0, "SET", kCharsetVariable, nullptr,
     "the caller's character set: cp437 (default), utf8\n"
     "(or utf-8) or auto (asked of the caller's terminal)"},
    {OptionId::kPageLength, "page-length", 0, "N", kPageLengthVariable, nullptr,
     "lines per page instead of the drop file's; window: the\n"
     "caller's window height less two (as telnet or the\n"
     "caller's terminal reports it)"},
    {OptionId::kAlias, "alias", 0, nullptr, nullptr, nullptr,
     "call the caller by the drop file's alias, not the\n"
     "real name (DOOR32.SYS line 7, DOOR.SYS line 36)"},
    {OptionId::kLog, "log", 'l', "FILE", nullptr, nullptr,
     "append a session record for every call to FILE"},
    {OptionId::kNoTranscript, "no-transcript", 0, nullptr, nullptr, nullptr,
     "no plain-text copy of the local screen on standard\n"
     "error or output; only the session records"},
    {OptionId::kCheck, "check", 0, nullptr, nullptr, nullptr,
     "check the set-up without a caller, write nothing, and\n"
     "exit 0 when a caller could use the door, 1 otherwise"},
    {OptionId::kHelp, "help", 'h', nullptr, nullptr, nullptr, "show this help and exit"},
    {OptionId::kVersion, "version", 'V', nullptr, nullptr, nullptr, "show the version and exit"},
};

namespace {

// Accepts digits alone, so a sign, a blank or a decimal point fails, as does an empty text. The
// limit is on the number of digits, leading zeros included.
bool IsDecimal(const std::string& text, size_t max_digits) {
  if (text.empty() || text.size() > max_digits) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Starts from a fresh CommandLine, so nothing parsed before the mistake reaches the caller along
// with the error.
CommandLine UsageError(std::string error) {
  CommandLine line;
  line.action = CommandLine::Action::kUsageError;
  line.error = std::move(error);
  return line;
}

// Checks the value of an option that sets a variable, and gives the variable's name and value.
// Returns an error text, or "" when the value is good.
std::string SettingOf(const OptionRow& row, const char* given, std::string& variable,
                      std::string& value) {
  const std::string name = row.name;
  variable = row.variable;
  // A flag has no argument and getopt_long leaves a null pointer for it, which must not be made
  // into a string. The choice rests on the row, so the pointer is read only when the option takes
  // a value.
  value = row.value_name ? given : row.flag_value;
  if (row.id == OptionId::kDrive) {
    // Three characters are the least that can hold a letter, the "=" and a directory: "C=" is
    // refused. "c=/srv/bbs" passes, the letter is raised to C to form the variable's name, and
    // "/srv/bbs" is left as the value. Each drive has its own variable, so repeating the option
    // for other letters adds to the map.
    const bool good = value.size() >= 3 && value[1] == '=' && IsAsciiLetter(value[0]);
    if (!good) return "--drive needs a drive letter and a directory, as C=/srv/bbs: " + value;
    variable = DriveVariableName(AsciiUpper(value[0]));
    value = value.substr(2);
  } else if (row.id == OptionId::kIdleMinutes) {
    // The same rule the door reads the variable by: minutes, fractions allowed.
    double minutes = 0;
    // Zero is let through on purpose, since it turns the limit off. Only negative numbers and
    // texts that are not numbers are refused.
    if (!SettingNumber(value.c_str(), minutes) || minutes < 0) {
      return "--idle-minutes must be a number of minutes: " + value;
    }
  } else if (row.id == OptionId::kCharset) {
    // The words the door reads the variable by.
    CallerCharset charset = CallerCharset::kCp437;
    if (!ParseCallerCharset(value, charset)) {
      return "--charset must be cp437, utf8 (or utf-8) or auto: " + value;
    }
    // Stores the set's own name in place of the spelling that was typed, so whatever reads the
    // setting later meets one form of it.
    value = CallerCharsetName(charset);
  } else if (row.id == OptionId::kPageLength) {
    // The rule the door reads the variable by: digits or the window.
    const PageLengthSetting setting = ParsePageLengthSetting(value.c_str());
    // The kind that means "use the drop file's length" is also what a text that is neither a
    // number nor the window comes back as. For an option the user typed that is a mistake, so it
    // is refused here.
    if (setting.kind == PageLengthSetting::Kind::kDropFile) {
      return "--page-length must be a number or window: " + value;
    }
    // The window gets one fixed spelling, while a number stays as it was typed.
    if (setting.kind == PageLengthSetting::Kind::kWindow) value = "window";
  } else if (row.value_name && value.empty()) {
    // getopt_long accepts "--line=" as an option with an empty value, so its own missing-value
    // error does not cover this case. Flags are let past because their rows name no value.
    return "--" + name + " needs a value";
  }
  return "";
}

}  // namespace

// The first element of args must be the program's name, because the scan begins at the second. The
// work goes in stages: build getopt's tables, scan the options, settle help and version, then take
// the remaining words and check the drop file and the node.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  // getopt_long's table and short-option string, built from kOptions; an option's value is
  // kFirstOption plus its place in kOptions.
  constexpr int kFirstOption = 1000;
  std::vector<struct option> long_options;
  // The leading colon makes getopt_long return ':' for a missing value instead of '?', and the two
  // error branches below depend on that difference. With the present rows the finished string is
  // ":f:d:n:l:hV".
  std::string short_options = ":";
  for (size_t i = 0; i < kOptions.size(); ++i) {
    const OptionRow& row = kOptions[i];
    const int has_arg = row.value_name ? required_argument : no_argument;
    // The null flag pointer makes getopt_long return the code itself: 1000 for the first row, 1001
    // for the second. Codes from 1000 up cannot be mistaken for the character codes that short
    // options return.
    long_options.push_back({row.name, has_arg, nullptr, kFirstOption + static_cast<int>(i)});
    if (row.letter != 0) {
      short_options += row.letter;
      if (row.value_name) short_options += ':';
    }
  }
  // getopt_long finds the end of its table by a row of zeros.
  long_options.push_back({nullptr, 0, nullptr, 0});

  // getopt_long wants writable C strings; these live until the parse is done.
  std::vector<std::string> copies(args);
  std::vector<char*> argv;
  // The pointers lead into the strings of the copy, so that vector must not grow or shrink from
  // here on. getopt_long may reorder the pointers, but the caller's own arguments stay untouched.
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());

  CommandLine line;
  bool help = false;
  bool version = false;
  bool check = false;
  opterr = 0;  // the one usage line below is the only message
  optind = 0;  // a fresh scan, also when called more than once (tests)
  for (;;) {
    int option =
        getopt_long(argc, argv.data(), short_options.c_str(), long_options.data(), nullptr);
    if (option == -1) break;
    if (option == ':') {
      // A value is missing only when the option was the last word, and the scan has then moved
      // just past it.
      return UsageError(std::string("option ") + argv[optind - 1] + " needs a value");
    }
    if (option == '?') {
      // optind has moved past the word that held the unknown option.
      const char* word = optind > 0 && optind <= argc ? argv[optind - 1] : "?";
      // optopt is zero for an unknown long option. For a flag given a value, such as --check=1, it
      // holds that option's code of 1000 or more, which is no letter, so words that start with
      // "--" are shown whole.
      if (optopt != 0 && std::strncmp(word, "--", 2) != 0) {
        return UsageError(std::string("unknown option -") + static_cast<char>(optopt));
      }
      return UsageError(std::string("unknown option ") + word);
    }
    if (option < kFirstOption) {  // a letter: find its long form
      for (size_t i = 0; i < kOptions.size(); ++i) {
        // -d, for instance, is in the second row and becomes 1001, the code --dir would have
        // returned. Once replaced, the code matches no letter in the rows that follow, so the loop
        // can run on.
        if (kOptions[i].letter == option) option = kFirstOption + static_cast<int>(i);
      }
    }
    const OptionRow& row = kOptions[option - kFirstOption];
    switch (row.id) {
      case OptionId::kDropFile:
        // Unlike the directory, node and log file, where a later option replaces an earlier one, a
        // second drop file is an error. The same test on the remaining words catches -f together
        // with a DROPFILE.
        if (!line.drop_file.empty()) return UsageError("more than one drop file");
        line.drop_file = optarg;
        break;
      case OptionId::kDir: line.door_dir = optarg; break;
      case OptionId::kNode: line.node = optarg; break;
      case OptionId::kLog: line.log_file = optarg; break;
      case OptionId::kStdio: line.stdio = true; break;
      case OptionId::kNoTranscript: line.transcript = false; break;
      case OptionId::kAlias: line.alias = true; break;
      // Check, help and version are only noted here and acted on after the scan, so a mistake in a
      // later option still ends in a usage error.
      case OptionId::kCheck: check = true; break;
      case OptionId::kHelp: help = true; break;
      case OptionId::kVersion: version = true; break;
      // The options that stand for a variable (their rows name it).
      case OptionId::kLine:
      case OptionId::kTelnet:
      case OptionId::kNoTelnet:
      case OptionId::kDrive:
      case OptionId::kConsole:
      case OptionId::kIdleMinutes:
      case OptionId::kCharset:
      case OptionId::kPageLength: {
        std::string variable, value;
        const std::string error = SettingOf(row, optarg, variable, value);
        if (!error.empty()) return UsageError(error);
        line.settings[variable] = value;  // the last one given wins
        break;
      }
    }
  }
  // Help wins over version, and both return before the drop file and node are checked, so "--help"
  // works beside a drop file whose name would be refused.
  if (help) {
    line.action = CommandLine::Action::kHelp;
    return line;
  }
  if (version) {
    line.action = CommandLine::Action::kVersion;
    return line;
  }
  // From optind on stand the words that are not options.
  for (int i = optind; i < argc; ++i) {
    if (!line.drop_file.empty()) return UsageError("more than one drop file");
    line.drop_file = argv[i];
  }
  // An empty name is fine, as the door then looks for the file itself. A given name has to be one
  // the formats know, because the format is told from the name alone.
  if (!line.drop_file.empty() && DropFormatOf(line.drop_file) == DropFormat::kNone) {
    return UsageError("the drop file must be named " + DropFileNames(" or ") + ": " +
                      line.drop_file);
  }
  // Five digits allow node numbers up to 99999. The node is kept as text, so leading zeros
  // survive.
  if (!line.node.empty() && !IsDecimal(line.node, 5)) {
    return UsageError("the node must be a number: " + line.node);
  }
  // Set last, so that a usage error in any argument comes before the check. The other fields stay
  // filled, as the check needs them.
  if (check) line.action = CommandLine::Action::kCheck;
  return line;
}

std::string HelpText() {
  constexpr size_t kHelpColumn = 24;  // where the help of each option starts
  std::string text =
      "Usage: tarnwick [OPTION]... [DROPFILE]\n"
      "A bulletin-board door that searches the board's file lists.\n"
      "\n"
      "DROPFILE is the drop file the board wrote for this call, in any directory; its\n"
      "name (in any case) gives its format: " +
      DropFileNames(" or ") +
      ".\n"
      "Without it the door looks for " +
      DropFileNames(", then ") + " in the\ndoor directory.\n\n";
  for (const OptionRow& row : kOptions) {
    // Rows without a letter get six blanks, the width of "  -f, ", so that the long names line up.
    std::string column = row.letter ? std::string("  -") + row.letter + ", " : "      ";
    column += std::string("--") + row.name;
    if (row.value_name) column += std::string("=") + row.value_name;
    column += "  ";
    // Only shorter columns are padded, so a long one is never cut and would push its help to the
    // right instead. "  -f, --drop-file=FILE  " is 6 + 11 + 5 + 2 = 24 characters and just fits.
    // The two blanks added before this keep a gap in either case.
    if (column.size() < kHelpColumn) column.resize(kHelpColumn, ' ');
    text += column;
    for (const char* help = row.help; *help != '\0'; ++help) {
      text += *help;
      // Further lines of a help text are indented to the help column, which is why the texts are
      // copied one character at a time.
      if (*help == '\n') text += std::string(kHelpColumn, ' ');
    }
    text += '\n';
  }
  text +=
      "\n"
      "An option that stands for a TARNWICK_* variable wins over that variable.\n"
      "\n"
      "In a remote call the console's keys are the sysop's and never the caller's:\n"
      "  Alt-H       hang the caller up (recorded as cause=sysop)\n"
      "  Up, Down    give or take 5 minutes (the status bar and time limit follow)\n"
      "  Alt-C       chat with the caller while the door waits for a key; ESC ends it\n"
      "A terminal sends Alt-H and Alt-C as ESC h and ESC c.\n"
      "\n"
      "The environment (WCPORTID, WCIRQID, COMBASE, TARNWICK_*) is described in\n"
      "tarnwick(1) and the sysop guide.\n";
  return text;
}

// Adds the program's name, the short usage and the closing line break, so error texts are to be
// passed in without them.
std::string UsageLine(const std::string& error) {
  return "tarnwick: " + error +
         "; usage: tarnwick [--stdio] [--line LINE] [--dir DIR] [--node N] [--log FILE] "
         "[OPTION]... [DROPFILE] (see tarnwick --help)\n";
}

}  // namespace tarnwick
