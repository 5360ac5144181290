/*
 * Feeds argument lists to ParseCommandLine and checks the CommandLine that comes back: the action
 * chosen, the fields filled, the settings map of variable names to values, and the error text when
 * the words are refused. Expected results come from three places: tables of cases, the door's own
 * parsers for charset and page length, and the option table kOptions, which is also held against
 * the help text, the manual page and the sysop guide. A last test classifies paths by their drop
 * file name. The tests share no state, so they can run in any order.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "caller/drop_file_name.h"
#include "fakes/source_file.h"
#include "line/caller_charset.h"
#include "line/page_length_setting.h"

namespace tarnwick {
namespace {

using Action = CommandLine::Action;

// The parser expects the program name as its first word, as in argv, and does not read it as an
// argument. The tables can therefore list only the arguments: an empty row becomes {"tarnwick"}, a
// valid command line.
std::vector<std::string> WithProgramName(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"tarnwick"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Used only to label failures. Each word is followed by a blank, so {"-f", "x"} gives "-f x " and
// an empty row gives an empty label.
std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += arg + " ";
  return text;
}

TEST(CommandLineTest, ReadsEveryOptionAndThePositionalDropFile) {
  struct Case {
    std::vector<std::string> args;
    Action want_action;
    std::string want_drop_file;
    std::string want_error;  // a part of the message, for kUsageError
  };
  // These rows also fix which rule wins. A wrong word after -h turns help into a usage error, "--"
  // makes a word with a leading hyphen a file name, and -f fills the same single slot as the
  // positional word. A second positional word is refused for being second, before its name
  // matters: "3" after node1/DOOR.SYS gives "more than one drop file", not the message about file
  // names.
  const Case cases[] = {
      {{}, Action::kRun, "", ""},
      {{"--help"}, Action::kHelp, "", ""},
      {{"-h", "--bogus-after"}, Action::kUsageError, "", "--bogus-after"},
      {{"--version"}, Action::kVersion, "", ""},
      {{"-V"}, Action::kVersion, "", ""},
      {{"/srv/bbs/node3/door32.sys"}, Action::kRun, "/srv/bbs/node3/door32.sys", ""},
      {{"--drop-file", "node1/DOOR.SYS"}, Action::kRun, "node1/DOOR.SYS", ""},
      {{"-f", "CallInfo.Bbs"}, Action::kRun, "CallInfo.Bbs", ""},
      {{"--stdio", "--", "-odd/DOOR.SYS"}, Action::kRun, "-odd/DOOR.SYS", ""},
      {{"node1/DOOR.SYS", "--node", "3", "--stdio"}, Action::kRun, "node1/DOOR.SYS", ""},
      {{"node1/DOOR.SYS", "3"}, Action::kUsageError, "", "more than one drop file"},
      {{"a/DOOR.SYS", "b/DOOR.SYS"}, Action::kUsageError, "", "more than one drop file"},
      {{"-f", "a/DOOR.SYS", "b/DOOR.SYS"}, Action::kUsageError, "", "more than one drop file"},
      {{"notes.txt"}, Action::kUsageError, "", "DOOR.SYS, CALLINFO.BBS or DOOR32.SYS"},
      {{"--bogus"}, Action::kUsageError, "", "unknown option --bogus"},
      {{"-x"}, Action::kUsageError, "", "unknown option -x"},
      {{"--log"}, Action::kUsageError, "", "--log needs a value"},
      {{"--node", "three"}, Action::kUsageError, "", "the node must be a number"},
      {{"--stdio=yes"}, Action::kUsageError, "", "--stdio=yes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    const CommandLine line = ParseCommandLine(WithProgramName(c.args));
    EXPECT_EQ(line.action, c.want_action) << line.error;
    // Checked for refused lines too: with a/DOOR.SYS b/DOOR.SYS the first name is good, yet
    // drop_file must be empty once the line ends in a usage error.
    EXPECT_EQ(line.drop_file, c.want_drop_file);
    if (c.want_action == Action::kUsageError) {
      // Only a part of the message is matched, so the words around it can change without breaking
      // the row.
      EXPECT_NE(line.error.find(c.want_error), std::string::npos) << line.error;
    }
  }
}

TEST(CommandLineTest, KeepsTheValuesOfTheOptions) {
  // Mixes the spellings a value can have: joined with "=", as the next word after a long option,
  // and as the next word after a short one. The drop file comes last, so an option that took one
  // word too many or too few would spoil it.
  const CommandLine line =
      ParseCommandLine({"tarnwick", "--dir=/srv/doors/tarnwick", "-n", "7", "--log",
                        "/var/log/tarnwick.log", "--stdio", "--no-transcript", "DOOR32.SYS"});
  EXPECT_EQ(line.action, Action::kRun);
  EXPECT_EQ(line.door_dir, "/srv/doors/tarnwick");
  // The node must be numeric to be accepted but is kept as text.
  EXPECT_EQ(line.node, "7");
  EXPECT_EQ(line.log_file, "/var/log/tarnwick.log");
  EXPECT_TRUE(line.stdio);
  EXPECT_FALSE(line.transcript);
  EXPECT_EQ(line.drop_file, "DOOR32.SYS");

  // The bare command line shows the defaults. Transcript starts out true and stdio false, so the
  // two flags checked above were really changed by their options.
  const CommandLine plain = ParseCommandLine({"tarnwick"});
  EXPECT_FALSE(plain.stdio);
  EXPECT_TRUE(plain.transcript);
}

// The option and its variable take the same words, read by the door's one rule: a word the
// variable takes is taken by the option (and given to the door as the door reads it), and a
// word the variable passes over is refused.
TEST(CommandLineTest, CharsetAndPageLengthTakeTheWordsTheirVariablesTake) {
  for (const char* word : {"cp437", "CP437", "utf8", "UTF8", "utf-8", "Utf-8", "auto", "AUTO",
                           "latin1", "utf_8", "utf 8", "cp 437"}) {
    SCOPED_TRACE(word);
    CallerCharset charset = CallerCharset::kCp437;
    const bool door_takes_it = ParseCallerCharset(word, charset);
    const CommandLine line = ParseCommandLine({"tarnwick", "--charset", word});
    // Compares two yes-or-no answers, so it fails in both directions: when the option takes a word
    // the door passes over, and when it refuses one the door takes.
    EXPECT_EQ(line.action == Action::kRun, door_takes_it) << line.error;
    if (door_takes_it) {
      CallerCharset read_back = CallerCharset::kCp437;
      // The stored text may be spelled differently from the word given, as UTF8 is stored as utf8,
      // so both are compared by what the door's parser makes of them and not as strings.
      ASSERT_TRUE(ParseCallerCharset(line.settings.at(kCharsetVariable), read_back));
      EXPECT_EQ(read_back, charset);
    }
  }
  for (const char* word : {"0", "24", "99999", "100000", "window", "WINDOW", "Window", "-3",
                           "2a", "+5", " 5", "windows"}) {
    SCOPED_TRACE(word);
    const PageLengthSetting setting = ParsePageLengthSetting(word);
    // Kind kDropFile is the parser's answer for a word it passes over, so any other kind means the
    // word was taken.
    const bool door_takes_it = setting.kind != PageLengthSetting::Kind::kDropFile;
    const CommandLine line = ParseCommandLine({"tarnwick", "--page-length", word});
    EXPECT_EQ(line.action == Action::kRun, door_takes_it) << line.error;
    if (door_takes_it) {
      const PageLengthSetting read_back =
          ParsePageLengthSetting(line.settings.at(kPageLengthVariable).c_str());
      // Kind and number must both survive the trip through the settings: 24 has to come back as
      // the same kind with the same number.
      EXPECT_EQ(read_back.kind, setting.kind);
      EXPECT_EQ(read_back.number, setting.number);
    }
  }
}

TEST(CommandLineTest, AnOptionForEachVariableSetsItWithItsValueChecked) {
  using Settings = std::map<std::string, std::string>;
  struct Case {
    std::vector<std::string> args;
    Settings want;      // for a good command line
    std::string error;  // a part of the message, for a wrong one
  };
  // Only the first "=" ends an option's name, and the next one ends the drive letter:
  // --drive=D=/srv/files=x splits into drive, D and /srv/files=x. The letter is raised to a
  // capital in the variable's name, so c=/srv/bbs sets TARNWICK_DRIVE_C. The word after an option
  // that needs a value is its value even with a leading hyphen, so -1 and -3 reach the number
  // check and are not reported as unknown options.
  const Case cases[] = {
      {{"--line", "tcp:127.0.0.1:8888"}, {{"TARNWICK_COM1", "tcp:127.0.0.1:8888"}}, ""},
      {{"--line=fd:5", "--telnet"}, {{"TARNWICK_COM1", "fd:5"}, {"TARNWICK_TELNET", "1"}}, ""},
      {{"--telnet", "--no-telnet"}, {{"TARNWICK_TELNET", "0"}}, ""},  // the last one wins
      {{"--drive", "c=/srv/bbs", "--drive=D=/srv/files=x"},
       {{"TARNWICK_DRIVE_C", "/srv/bbs"}, {"TARNWICK_DRIVE_D", "/srv/files=x"}},
       ""},
      {{"--console", "none", "--idle-minutes", "0"},
       {{"TARNWICK_CONSOLE", "none"}, {"TARNWICK_IDLE_MINUTES", "0"}},
       ""},
      {{"--charset", "UTF8", "--page-length", "Window"},
       {{"TARNWICK_CHARSET", "utf8"}, {"TARNWICK_PAGE_LENGTH", "window"}},
       ""},
      {{"--charset=auto", "--page-length=23"},
       {{"TARNWICK_CHARSET", "auto"}, {"TARNWICK_PAGE_LENGTH", "23"}},
       ""},
      {{"--drive", "C:/srv"}, {}, "--drive needs a drive letter and a directory"},
      {{"--drive", "1=/srv"}, {}, "--drive needs a drive letter"},
      {{"--drive", "C="}, {}, "--drive needs a drive letter"},
      {{"--idle-minutes", "0.5"}, {{"TARNWICK_IDLE_MINUTES", "0.5"}}, ""},
      {{"--idle-minutes", "ten"}, {}, "--idle-minutes must be a number"},
      {{"--idle-minutes", "-1"}, {}, "--idle-minutes must be a number"},
      {{"--charset", "latin1"}, {}, "--charset must be cp437, utf8 (or utf-8) or auto: latin1"},
      {{"--page-length", "-3"}, {}, "--page-length must be a number or window"},
      {{"--line="}, {}, "--line needs a value"},
      {{"--console"}, {}, "--console needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    const CommandLine line = ParseCommandLine(WithProgramName(c.args));
    // An empty error marks a row as a good command line; in the other rows the want map is not
    // looked at.
    if (c.error.empty()) {
      EXPECT_EQ(line.action, Action::kRun) << line.error;
      // The whole map is compared, so a variable set without being asked for fails the row just as
      // a missing one does.
      EXPECT_EQ(line.settings, c.want);
    } else {
      EXPECT_EQ(line.action, Action::kUsageError);
      EXPECT_NE(line.error.find(c.error), std::string::npos) << line.error;
    }
  }
  EXPECT_TRUE(ParseCommandLine({"tarnwick", "--alias"}).alias);
  EXPECT_EQ(ParseCommandLine({"tarnwick", "--check", "--dir", "/srv"}).action, Action::kCheck);
  // Help wins over the earlier --check.
  EXPECT_EQ(ParseCommandLine({"tarnwick", "--check", "--help"}).action, Action::kHelp);
}

// Each option has its own row and does something: a row copied from another and given a new
// name but the old id would do the old option's work, and a case that does nothing would
// take the option silently. A row that names a variable sets that variable and nothing else.
TEST(CommandLineTest, EachRowIsItsOwnOptionAndDoesItsWork) {
  // Gathers the results of a parse, apart from the error text, into one tuple so that two parses
  // compare in one step. A field added to CommandLine belongs here too, or an option that sets
  // only that field will seem to have changed nothing.
  const auto fields = [](const CommandLine& line) {
    return std::make_tuple(line.action, line.drop_file, line.door_dir, line.node, line.log_file,
                           line.stdio, line.transcript, line.alias, line.settings);
  };
  const CommandLine none = ParseCommandLine({"tarnwick"});
  std::set<OptionId> ids;
  for (const OptionRow& row : kOptions) {
    SCOPED_TRACE(row.name);
    // insert reports false in second when the id is already in the set.
    EXPECT_TRUE(ids.insert(row.id).second) << "a second row with the same id";
    // A value the option accepts: "1" for most.
    const std::map<OptionId, std::string> values = {{OptionId::kDropFile, "DOOR.SYS"},
                                                    {OptionId::kDrive, "C=/srv/bbs"},
                                                    {OptionId::kCharset, "utf8"}};
    const auto given = values.find(row.id);
    const std::string value = given != values.end() ? given->second : "1";
    std::vector<std::string> args = {"tarnwick", std::string("--") + row.name};
    // A row without a value_name is a plain flag. A value pushed after it would be read as a drop
    // file, and "1" is not an accepted name, so the parse would fail.
    if (row.value_name) args.push_back(value);
    const CommandLine line = ParseCommandLine(args);
    EXPECT_NE(line.action, Action::kUsageError) << line.error;
    EXPECT_NE(fields(line), fields(none)) << "the option changed nothing";
    if (row.variable) {
      // Must stop the test here, because the next check dereferences begin(), which an empty map
      // does not allow.
      ASSERT_EQ(line.settings.size(), 1u);
      // rfind from position 0 tests for a prefix. Equality would be too strict for --drive, whose
      // variable ends in the letter given, as in TARNWICK_DRIVE_C.
      EXPECT_EQ(line.settings.begin()->first.rfind(row.variable, 0), 0u);
    } else {
      EXPECT_TRUE(line.settings.empty());
    }
  }
}

// --help, the manual page and the sysop guide each name every option and every drop file.
TEST(CommandLineTest, HelpManualPageAndGuideNameEveryOptionAndDropFile) {
  const std::string help = HelpText();
  const std::string page = ReadSourceFile("docs/tarnwick.1");
  const std::string guide = ReadSourceFile("docs/sysop-guide.md");
  ASSERT_FALSE(page.empty());
  ASSERT_FALSE(guide.empty());
  const size_t synopsis_start = page.find(".SH SYNOPSIS\n");
  const size_t synopsis_end = page.find(".SH DESCRIPTION\n");
  // A missing SYNOPSIS heading gives npos, the largest size_t, so it fails here and substr is
  // never called with a start past the end.
  ASSERT_LT(synopsis_start, synopsis_end);
  const std::string synopsis = page.substr(synopsis_start, synopsis_end - synopsis_start);
  for (const OptionRow& row : kOptions) {
    const std::string name = std::string("--") + row.name;
    SCOPED_TRACE(name);
    EXPECT_NE(help.find(" " + name), std::string::npos) << help;
    // troff writes each hyphen of an option as "\-".
    std::string troff;
    // For example, --no-telnet becomes \-\-no\-telnet.
    for (char c : name) troff += c == '-' ? std::string("\\-") : std::string(1, c);
    // The name closed by a blank or a line end, so --telnet does not pass for --telnet-x.
    EXPECT_TRUE(synopsis.find(troff + " ") != std::string::npos ||
                synopsis.find(troff + "\n") != std::string::npos)
        << synopsis;
    EXPECT_NE(page.find(troff), std::string::npos);
    // Only the opening backquote is matched, so the guide may write a value after the name inside
    // the same quotes.
    EXPECT_NE(guide.find("`" + name), std::string::npos);
    if (row.variable) {
      EXPECT_NE(page.find(row.variable), std::string::npos);
    }
  }
  for (const DropFileKind& kind : kDropFiles) {
    SCOPED_TRACE(kind.name);
    EXPECT_NE(help.find(kind.name), std::string::npos);
    EXPECT_NE(page.find(kind.name), std::string::npos);
  }
  // getline drops the line end, so the limit of 80 counts the text of each line alone.
  std::istringstream lines(help);
  std::string help_line;
  while (std::getline(lines, help_line)) EXPECT_LE(help_line.size(), 80u) << help_line;
}

TEST(CommandLineTest, UsageIsOneLine) {
  const std::string usage = UsageLine("unknown option --bogus");
  // The first newline must also be the last character, which rules out a second one anywhere in
  // the message.
  EXPECT_EQ(usage.find('\n'), usage.size() - 1);
  EXPECT_EQ(usage.rfind("tarnwick: unknown option --bogus; usage: tarnwick ", 0), 0u);
}

TEST(DropFileNameTest, FormatIsTheLastComponentInAnyCase) {
  struct Case {
    const char* path;
    DropFormat want;
  };
  // Directories named like a drop file must not count, whether the last component is a drop file
  // or not, and the last component must match whole: DOOR.SYS.bak is none. An empty path is none
  // as well.
  const Case cases[] = {
      {"DOOR.SYS", DropFormat::kDoorSys},
      {"/srv/bbs/node3/door.sys", DropFormat::kDoorSys},
      {"callinfo.BBS", DropFormat::kCallinfo},
      {"/tmp/door.sys.d/CALLINFO.BBS", DropFormat::kCallinfo},
      {"/tmp/node1/Door32.Sys", DropFormat::kDoor32},
      {"/srv/DOOR32.SYS/notes.txt", DropFormat::kNone},
      {"DOOR.SYS.bak", DropFormat::kNone},
      {"", DropFormat::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DropFormatOf(c.path), c.want);
  }
}

}  // namespace
}  // namespace tarnwick
