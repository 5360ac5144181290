#include "cli/command_line.h"

#include <getopt.h>

#include <cstring>

#include "dos/drop_file_name.h"

namespace tarnwick {
namespace {

bool IsNodeNumber(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

CommandLine UsageError(std::string error) {
  CommandLine line;
  line.action = CommandLine::Action::kUsageError;
  line.error = std::move(error);
  return line;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  enum { kStdio = 1000, kNoTranscript };
  static const struct option kOptions[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {"drop-file", required_argument, nullptr, 'f'},
      {"dir", required_argument, nullptr, 'd'},
      {"node", required_argument, nullptr, 'n'},
      {"log", required_argument, nullptr, 'l'},
      {"stdio", no_argument, nullptr, kStdio},
      {"no-transcript", no_argument, nullptr, kNoTranscript},
      {nullptr, 0, nullptr, 0},
  };

  // getopt_long wants writable C strings; these live until the parse is done.
  std::vector<std::string> copies(args);
  std::vector<char*> argv;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());

  CommandLine line;
  bool help = false;
  bool version = false;
  opterr = 0;  // the one usage line below is the only message
  optind = 0;  // a fresh scan, also when called more than once (tests)
  for (;;) {
    const int option = getopt_long(argc, argv.data(), ":hVf:d:n:l:", kOptions, nullptr);
    if (option == -1) break;
    switch (option) {
      case 'h': help = true; break;
      case 'V': version = true; break;
      case 'f':
        if (!line.drop_file.empty()) return UsageError("more than one drop file");
        line.drop_file = optarg;
        break;
      case 'd': line.door_dir = optarg; break;
      case 'n': line.node = optarg; break;
      case 'l': line.log_file = optarg; break;
      case kStdio: line.stdio = true; break;
      case kNoTranscript: line.transcript = false; break;
      case ':': return UsageError(std::string("option ") + argv[optind - 1] + " needs a value");
      default: {
        // optind has moved past the word that held the unknown option.
        const char* word = optind > 0 && optind <= argc ? argv[optind - 1] : "?";
        if (optopt != 0 && std::strncmp(word, "--", 2) != 0) {
          return UsageError(std::string("unknown option -") + static_cast<char>(optopt));
        }
        return UsageError(std::string("unknown option ") + word);
      }
    }
  }
  if (help) {
    line.action = CommandLine::Action::kHelp;
    return line;
  }
  if (version) {
    line.action = CommandLine::Action::kVersion;
    return line;
  }
  for (int i = optind; i < argc; ++i) {
    if (!line.drop_file.empty()) return UsageError("more than one drop file");
    line.drop_file = argv[i];
  }
  if (!line.drop_file.empty() && DropFormatOf(line.drop_file) == DropFormat::kNone) {
    return UsageError("the drop file must be named DOOR.SYS, CALLINFO.BBS or DOOR32.SYS: " +
                      line.drop_file);
  }
  if (!line.node.empty() && !IsNodeNumber(line.node)) {
    return UsageError("the node must be a number: " + line.node);
  }
  return line;
}

std::string HelpText() {
  return "Usage: tarnwick [OPTION]... [DROPFILE]\n"
         "A bulletin-board door that searches the board's file lists.\n"
         "\n"
         "DROPFILE is the drop file the board wrote for this call, in any directory; its\n"
         "name (in any case) gives its format: DOOR.SYS, CALLINFO.BBS or DOOR32.SYS.\n"
         "Without it the door looks for DOOR.SYS, CALLINFO.BBS, then DOOR32.SYS in the\n"
         "door directory.\n"
         "\n"
         "  -f, --drop-file=FILE  the drop file (the same as DROPFILE)\n"
         "  -d, --dir=DIR         the door directory: TARNWICK.CFG and the names in it\n"
         "                        are found there (default: the current directory)\n"
         "  -n, --node=N          the node number, shown in the session record\n"
         "      --stdio           the caller is on standard input and output (port 1)\n"
         "  -l, --log=FILE        append a session record for every call to FILE\n"
         "      --no-transcript   no plain-text copy of the local screen on standard\n"
         "                        error or output; only the session records\n"
         "  -h, --help            show this help and exit\n"
         "  -V, --version         show the version and exit\n"
         "\n"
         "The environment (WCPORTID, WCIRQID, COMBASE, TARNWICK_*) is described in\n"
         "tarnwick(1) and the sysop guide.\n";
}

std::string UsageLine(const std::string& error) {
  return "tarnwick: " + error +
         "; usage: tarnwick [--stdio] [--dir DIR] [--node N] [--log FILE] [--no-transcript] "
         "[DROPFILE] (see tarnwick --help)\n";
}

}  // namespace tarnwick
