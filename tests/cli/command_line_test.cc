#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/drop_file_name.h"

namespace tarnwick {
namespace {

using Action = CommandLine::Action;

TEST(CommandLineTest, ReadsEveryOptionAndThePositionalDropFile) {
  struct Case {
    std::vector<std::string> args;
    Action want_action;
    std::string want_drop_file;
    std::string want_error;  // a part of the message, for kUsageError
  };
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
    std::vector<std::string> args = {"tarnwick"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string trace;
    for (const std::string& arg : args) trace += arg + " ";
    SCOPED_TRACE(trace);
    const CommandLine line = ParseCommandLine(args);
    EXPECT_EQ(line.action, c.want_action) << line.error;
    EXPECT_EQ(line.drop_file, c.want_drop_file);
    if (c.want_action == Action::kUsageError) {
      EXPECT_NE(line.error.find(c.want_error), std::string::npos) << line.error;
    }
  }
}

TEST(CommandLineTest, KeepsTheValuesOfTheOptions) {
  const CommandLine line =
      ParseCommandLine({"tarnwick", "--dir=/srv/doors/tarnwick", "-n", "7", "--log",
                        "/var/log/tarnwick.log", "--stdio", "--no-transcript", "DOOR32.SYS"});
  EXPECT_EQ(line.action, Action::kRun);
  EXPECT_EQ(line.door_dir, "/srv/doors/tarnwick");
  EXPECT_EQ(line.node, "7");
  EXPECT_EQ(line.log_file, "/var/log/tarnwick.log");
  EXPECT_TRUE(line.stdio);
  EXPECT_FALSE(line.transcript);
  EXPECT_EQ(line.drop_file, "DOOR32.SYS");

  const CommandLine plain = ParseCommandLine({"tarnwick"});
  EXPECT_FALSE(plain.stdio);
  EXPECT_TRUE(plain.transcript);
}

TEST(CommandLineTest, UsageIsOneLine) {
  const std::string usage = UsageLine("unknown option --bogus");
  EXPECT_EQ(usage.find('\n'), usage.size() - 1);
  EXPECT_EQ(usage.rfind("tarnwick: unknown option --bogus; usage: tarnwick ", 0), 0u);
}

TEST(DropFileNameTest, FormatIsTheLastComponentInAnyCase) {
  struct Case {
    const char* path;
    DropFormat want;
  };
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
