// The door launched the ways Linux boards launch it: the command line, a drop file in the
// node's own directory, several nodes at once from one door directory, and the session
// record each call leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "e2e/board_process.h"
#include "e2e/child_process.h"
#include "e2e/input_wait_probe.h"
#include "fakes/door_files.h"
#include "fakes/temp_dir.h"

namespace tarnwick {
namespace {

const std::string kSourceDir = TARNWICK_SOURCE_DIR;
const char kTimestamp[] = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ";

// A door directory with the demo's configuration; drive C: stands for the demo folder, where
// its lists are.
void MakeDoorDirectory(const TempDir& dir, const std::string& sub = "") {
  if (!sub.empty()) dir.MakeDir(sub);
  dir.MakeFile((sub.empty() ? "" : sub + "/") + "TARNWICK.CFG",
               ReadFile(kSourceDir + "/demo/TARNWICK.CFG"));
}

std::vector<std::string> DoorEnvironment() { return {"TARNWICK_DRIVE_C=" + kSourceDir + "/demo"}; }

// A CALLINFO.BBS for a remote caller on COM1.
std::string CallinfoFor(const std::string& name) {
  CallinfoLines c;
  c.caller = name;
  c.port_kind = "REMOTE";
  return CallinfoBbs(c);
}

std::string Door32For(const std::string& comm_type, int fd, const std::string& name,
                      const std::string& node = "1", const std::string& minutes = "30") {
  Door32Lines d;
  d.comm_type = comm_type;
  d.descriptor = std::to_string(fd);
  d.speed = "38400";
  d.board = "Harbour Light";
  d.caller = name;
  d.security = "50";
  d.minutes = minutes;
  d.node = node;
  return Door32Sys(d);
}

std::string DoorSysFor(const std::string& name) {
  DoorSysLines d;
  d.port = "COM1:";
  d.caller = name;
  return DoorSys(d);
}

// A call over a socket on the door's standard input and output, as --stdio expects.
struct StdioCall {
  StdioCall(const std::string& dir, std::vector<std::string> args, const std::string& err_path,
            std::vector<std::string> env = DoorEnvironment(), bool stderr_on_line = false) {
    int fds[2];
    EXPECT_TRUE(SocketPair(fds));
    caller = std::make_unique<CallerEnd>(fds[0]);
    line = FileIdOfDescriptor(fds[1]);
    BoardProcess::Options options;
    options.args = std::move(args);
    options.env = std::move(env);
    options.dir = dir;
    options.stderr_path = err_path;
    options.connection = fds[1];
    options.stderr_on_connection = stderr_on_line;
    door = std::make_unique<BoardProcess>(options);
    close(fds[1]);
  }
  // Waits for `prompt`, then until the door waits to read, then answers.
  ::testing::AssertionResult Answer(const std::string& prompt, const std::string& answer) {
    ::testing::AssertionResult shown = caller->WaitFor(prompt, 15);
    if (!shown) return shown;
    if (!WaitUntilWaitingToRead(door->pid(), line, 15)) {
      return ::testing::AssertionFailure()
             << "the door never waited for \"" << Visible(answer) << "\"; " << caller->Report();
    }
    caller->Mark();
    caller->Send(answer);
    return ::testing::AssertionSuccess();
  }
  std::unique_ptr<CallerEnd> caller;
  std::unique_ptr<BoardProcess> door;
  FileId line;
};

TEST(CommandLineE2E, HelpVersionAndWrongCommandLinesTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    int want_status;
    std::string want_output;  // a regular expression for standard output and error together
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: tarnwick \\[OPTION\\]\\.\\.\\. \\[DROPFILE\\]\n[^\x1b]*"},
      {{"--log", "made.log", "--help"}, 0, "Usage: tarnwick [^\x1b]*"},
      {{"--version"}, 0, "tarnwick 4\\.02\n"},
      {{"--log", "made.log", "--bogus"},
       2,
       "tarnwick: unknown option --bogus; usage: tarnwick [^\n]*\n"},
      {{"-q"}, 2, "tarnwick: unknown option -q; usage: [^\n]*\n"},
      {{"--node"}, 2, "tarnwick: option --node needs a value; usage: [^\n]*\n"},
      {{"DOOR.SYS", "CALLINFO.BBS"}, 2, "tarnwick: more than one drop file; usage: [^\n]*\n"},
      {{"/srv/bbs/node1/drop.txt"},
       2,
       "tarnwick: the drop file must be named DOOR.SYS, CALLINFO.BBS or DOOR32.SYS: "
       "/srv/bbs/node1/drop.txt; usage: [^\n]*\n"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& arg : c.args) trace += arg + " ";
    SCOPED_TRACE(trace);
    TempDir dir;
    MakeDoorDirectory(dir);
    dir.MakeFile("DOOR.SYS", DoorSysFor("Ann Smith"));
    const std::string before = TreeListing(dir.path());
    std::vector<std::string> argv = {TARNWICK_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string output;
    EXPECT_EQ(RunCommand(argv, DoorEnvironment(), dir.path(), output, 10), c.want_status);
    EXPECT_TRUE(std::regex_match(output, std::regex(c.want_output))) << output;
    EXPECT_EQ(TreeListing(dir.path()), before);
  }
}

TEST(CommandLineE2E, TheDropFileNamedInAnotherDirectoryInEachFormat) {
  struct Case {
    const char* file;  // in the node directory
    std::string content;
    const char* want_welcome;
  };
  const Case cases[] = {
      {"DOOR.SYS", DoorSysFor("Ann Smith"), " Welcome, Ann, to "},
      {"callinfo.bbs", CallinfoFor("Cal Info"), " Welcome, Cal, to "},
      // With --stdio the caller is on standard input and output whatever line 2 says.
      {"door32.sys", Door32For("2", 9, "Dee Thirtytwo"), " Welcome, Dee, to "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    MakeDoorDirectory(dir, "door");
    dir.MakeDir("node3");
    dir.MakeFile(std::string("node3/") + c.file, c.content);
    // A decoy in the door directory that must not be read.
    dir.MakeFile("door/DOOR.SYS", DoorSysFor("Wrong Caller"));
    StdioCall call(dir.path(),
                   {"--stdio", "--dir", "door", "--node", "3", std::string("node3/") + c.file},
                   dir.Host("stderr.txt"));
    ASSERT_TRUE(call.Answer(" Your choice: ", "0\r"));
    EXPECT_NE(call.caller->received().find(c.want_welcome), std::string::npos)
        << call.caller->Report();
    EXPECT_EQ(call.caller->received().find("Wrong"), std::string::npos);
    EXPECT_TRUE(call.caller->WaitFor("  Returning to main menu.", 10));
    EXPECT_EQ(call.door->WaitExit(10), 0);
    const std::string err = ReadFile(dir.Host("stderr.txt"));
    EXPECT_TRUE(std::regex_search(err, std::regex(std::string("(^|\n)") + kTimestamp +
                                                  " node=3 pid=\\d+ call caller=\"[^\"]+\" "
                                                  "ended=normal searches=0 charset=cp437 "
                                                  "length=0:00:0\\d\n$")))
        << err;
  }
}

TEST(CommandLineE2E, AMissingDropFileIsAStartUpFailureThatTheLogExplains) {
  TempDir dir;
  MakeDoorDirectory(dir, "door");
  dir.MakeFile("door/DOOR.SYS", DoorSysFor("Wrong Caller"));
  const std::string missing = dir.Host("node4/DOOR32.SYS");
  StdioCall call(dir.Host("door"), {"--stdio", "--log", dir.Host("door.log"), missing},
                 dir.Host("stderr.txt"));
  EXPECT_EQ(call.door->WaitExit(10), 0);
  EXPECT_TRUE(call.caller->WaitClosed(10));
  EXPECT_TRUE(SameStream(call.caller->received(), ""));  // no line was opened
  const std::string err = ReadFile(dir.Host("stderr.txt"));
  EXPECT_NE(err.find("\n Unable to locate DOOR.SYS file.\n"), std::string::npos) << err;
  const std::string log = ReadFile(dir.Host("door.log"));
  EXPECT_TRUE(std::regex_match(
      log, std::regex(std::string(kTimestamp) +
                      " node=- pid=\\d+ call caller=\"\" ended=startup-failure "
                      "reason=\"Unable to locate DOOR\\.SYS file\\.\" cause=\"" +
                      missing + " not found\" searches=0 charset=cp437 length=0:00:00\n")))
      << log;
  EXPECT_NE(err.find(log), std::string::npos) << "the record goes to standard error too";
}

TEST(CommandLineE2E, ADoorDirectoryThatCannotBeEnteredIsReported) {
  TempDir dir;
  std::string output;
  EXPECT_EQ(RunCommand({TARNWICK_BIN, "--dir", dir.Host("nowhere"), "--log", dir.Host("door.log")},
                       DoorEnvironment(), dir.path(), output, 10),
            2);
  EXPECT_NE(output.find("note: cannot enter the door directory " + dir.Host("nowhere") +
                        ": No such file or directory"),
            std::string::npos)
      << output;
  EXPECT_NE(ReadFile(dir.Host("door.log")).find("cannot enter the door directory"),
            std::string::npos);
}

// A log that cannot be opened would lose every record of the call: the door says so in one line
// and runs no call. One it creates is readable by the sysop's group whatever the umask.
TEST(CommandLineE2E, TheLogFileIsOpenedBeforeTheCallOrTheDoorDoesNotRun) {
  TempDir dir;
  MakeDoorDirectory(dir);
  dir.MakeFile("DOOR.SYS", DoorSysFor("Ann Smith"));
  const std::string before = TreeListing(dir.path());
  std::string output;
  EXPECT_EQ(RunCommand({TARNWICK_BIN, "--log", dir.Host("logs/door.log")}, DoorEnvironment(),
                       dir.path(), output, 10),
            2);
  EXPECT_EQ(output, "tarnwick: cannot open the log file " + dir.Host("logs/door.log") +
                        " for appending: No such file or directory\n");
  EXPECT_EQ(TreeListing(dir.path()), before);

  for (const mode_t mask : {mode_t{077}, mode_t{022}}) {
    SCOPED_TRACE(mask);
    TempDir logs;
    const mode_t old_mask = umask(mask);
    // No console and no port: a local call whose start-up fails at once for want of a drop
    // file is enough to create the log.
    const int status =
        RunCommand({TARNWICK_BIN, "--dir", logs.path(), "--log", logs.Host("door.log")},
                   DoorEnvironment(), dir.path(), output, 10);
    umask(old_mask);
    EXPECT_EQ(status, 0) << output;
    struct stat st;
    ASSERT_EQ(stat(logs.Host("door.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
}

// inetd hands a door the caller's socket as standard error too: the caller then gets
// neither the transcript nor the records, which go to the log file alone.
TEST(CommandLineE2E, StandardErrorOnTheCallersLineGetsNothing) {
  TempDir dir;
  MakeDoorDirectory(dir);
  dir.MakeFile("DOOR.SYS", DoorSysFor("Ann Smith"));
  StdioCall call(dir.path(), {"--stdio", "--log", dir.Host("door.log")}, dir.Host("unused.txt"),
                 DoorEnvironment(), /*stderr_on_line=*/true);
  ASSERT_TRUE(call.Answer(" Your choice: ", "0\r"));
  EXPECT_TRUE(call.caller->WaitClosed(10));
  EXPECT_EQ(call.door->WaitExit(10), 0);
  const std::string& got = call.caller->received();
  EXPECT_EQ(got.find(" call caller="), std::string::npos) << got;
  EXPECT_EQ(got.find("Returning to main menu.\n"), std::string::npos) << "transcript on the line";
  EXPECT_EQ(got.substr(got.size() - 2), "\r\n");
  EXPECT_NE(ReadFile(dir.Host("door.log")).find(" call caller=\"Ann Smith\" ended=normal"),
            std::string::npos);
}

// A board that writes a DOOR.SYS for a socket door and hands the door the caller's socket sets
// no environment: --line fd:N makes port 1 the call's port, whatever line 1 of the file says.
TEST(CommandLineE2E, ASocketDoorOnADoorSysNeedsNoEnvironment) {
  for (const char* port : {"COM1:", "COM0:"}) {
    SCOPED_TRACE(port);
    TempDir dir;
    MakeDoorDirectory(dir);
    DoorSysLines lines;
    lines.port = port;
    lines.caller = "Ann Smith";
    dir.MakeFile("DOOR.SYS", DoorSys(lines));
    int fds[2];
    ASSERT_TRUE(SocketPair(fds));
    CallerEnd caller(fds[0]);
    const FileId line = FileIdOfDescriptor(fds[1]);
    BoardProcess::Options options;
    options.args = {"--line", "fd:5", "--log", dir.Host("door.log")};
    options.env = DoorEnvironment();
    options.dir = dir.path();
    options.stderr_path = dir.Host("door.err");
    options.connection = fds[1];
    options.inherit_as = 5;
    BoardProcess door(options);
    close(fds[1]);
    ASSERT_TRUE(caller.WaitFor(" Your choice: ", 15));
    ASSERT_TRUE(WaitUntilWaitingToRead(door.pid(), line, 15)) << caller.Report();
    caller.Send("0\r");
    EXPECT_TRUE(caller.WaitClosed(10));
    EXPECT_EQ(door.WaitExit(10), 0);
    const std::string log = ReadFile(dir.Host("door.log"));
    EXPECT_NE(log.find(" call caller=\"Ann Smith\" ended=normal searches=0"), std::string::npos)
        << log;
    EXPECT_EQ(ReadFile(dir.Host("door.err")).find("WCPORTID is missing"), std::string::npos);
  }
}

// A port that cannot be opened ends the call as a lost carrier would; the log says which
// device and why, so a wrong port is not taken for a caller who hung up.
TEST(CommandLineE2E, ALineThatCannotBeOpenedIsNamedInTheLog) {
  struct Case {
    const char* name;
    std::string device;       // in the test directory
    std::string want_before;  // the note: what comes before and after the device's path
    std::string want_after;
  };
  const Case cases[] = {
      {"missing", "ttyNone", "note: serial line: cannot open ", ": missing\n"},
      {"not a line", "DOOR.SYS", "note: serial line: ", " is not a line\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MakeDoorDirectory(dir);
    dir.MakeFile("DOOR.SYS", DoorSysFor("Ann Smith"));
    std::string output;
    const std::vector<std::string> env = {"TARNWICK_DRIVE_C=" + kSourceDir + "/demo", "WCPORTID=1",
                                          "WCIRQID=4", "TARNWICK_COM1=" + dir.Host(c.device)};
    EXPECT_EQ(RunCommand({TARNWICK_BIN, "--node", "2", "--log", dir.Host("door.log")}, env,
                         dir.path(), output, 15),
              0);
    const std::string log = ReadFile(dir.Host("door.log"));
    EXPECT_NE(log.find(" node=2 pid="), std::string::npos) << log;
    EXPECT_NE(log.find(c.want_before + dir.Host(c.device) + c.want_after), std::string::npos)
        << log;
    EXPECT_NE(log.find(" call caller=\"Ann Smith\" ended=carrier-lost cause=cannot-open "
                       "searches=0 charset=cp437 length=0:00:0"),
              std::string::npos)
        << log;
    EXPECT_NE(output.find(" Carrier lost ... returning to main menu."), std::string::npos);
  }
}

// Three callers at once, each on their own socket with their own node directory, one door
// directory and one log: each sees only their own name, the records name each node, and
// nothing in the door directory changes.
TEST(NodesE2E, ThreeNodesFromOneDoorDirectorySeeOnlyTheirOwnCaller) {
  TempDir dir;
  MakeDoorDirectory(dir, "door");
  const std::vector<std::string> names = {"Ann Smith", "Bob Jones", "Cy\x1b[2J Evil"};
  for (int n = 1; n <= 3; ++n) {
    dir.MakeDir("node" + std::to_string(n));
    dir.MakeFile("node" + std::to_string(n) + "/DOOR.SYS", DoorSysFor(names[n - 1]));
  }
  const std::string before = TreeListing(dir.Host("door"));
  std::vector<std::unique_ptr<StdioCall>> calls;
  for (int n = 1; n <= 3; ++n) {
    const std::string node = std::to_string(n);
    calls.push_back(std::make_unique<StdioCall>(
        dir.Host("door"),
        std::vector<std::string>{"--stdio", "--node", node, "--log", dir.Host("calls.log"),
                                 dir.Host("node" + node + "/DOOR.SYS")},
        dir.Host("stderr" + node + ".txt")));
  }
  // All three wait at the board menu at the same time before any of them leaves.
  for (auto& call : calls) {
    ASSERT_TRUE(call->caller->WaitFor(" Your choice: ", 15));
    ASSERT_TRUE(WaitUntilWaitingToRead(call->door->pid(), call->line, 15));
  }
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const std::string& seen = calls[i]->caller->received();
    for (size_t j = 0; j < names.size(); ++j) {
      const std::string first = names[j].substr(0, names[j].find(' '));
      EXPECT_EQ(seen.find("Welcome, " + first + ","),
                i == j ? seen.find("Welcome, ") : std::string::npos);
    }
    calls[i]->caller->Mark();
    calls[i]->caller->Send("0\r");
    EXPECT_TRUE(calls[i]->caller->WaitFor("  Returning to main menu.", 10));
    EXPECT_EQ(calls[i]->door->WaitExit(10), 0);
  }
  EXPECT_EQ(TreeListing(dir.Host("door")), before);
  const std::string log = ReadFile(dir.Host("calls.log"));
  for (int n = 1; n <= 3; ++n) {
    // The escape byte in the third name is masked: the log never carries control bytes.
    const std::string name = n == 3 ? "Cy\\?\\[2J Evil" : names[n - 1];
    EXPECT_TRUE(std::regex_search(
        log, std::regex(std::string("(^|\n)") + kTimestamp + " node=" + std::to_string(n) +
                        " pid=\\d+ call caller=\"" + name + "\" ended=normal searches=")))
        << log;
  }
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);
}

}  // namespace
}  // namespace tarnwick
