// Runs the commands and scripts of the sysop guide, as the guide shows them, on loopback:
// telnet callers through socat and through systemd socket activation, each with their own
// drop file; the door on a pty named by a socat link; the door on standard input and
// output; a DOOR32.SYS socket door for a node.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "e2e/board_process.h"
#include "e2e/child_process.h"
#include "e2e/door_process.h"
#include "e2e/input_wait_probe.h"
#include "e2e/install_build.h"
#include "e2e/session_lines.h"

namespace tarnwick {
namespace {

const std::string kSourceDir = TARNWICK_SOURCE_DIR;

// The commands exactly as docs/sysop-guide.md shows them. The tests run them with a port
// that is free and a pty link inside their own directory.
const char kTelnetCommand[] =
    "socat TCP-LISTEN:2323,reuseaddr,fork EXEC:./door-telnet.sh 2>>tarnwick.log";
const char kSocketActivateCommand[] =
    "systemd-socket-activate --inetd -a -l 2323 -E TARNWICK_DRIVE_C ./door-telnet.sh";
const char kNodeCommand[] = "/srv/doors/tarnwick/door-node.sh 3 /srv/bbs/node3/DOOR32.SYS";
const char kPtyLinkCommand[] =
    "socat -d -d PTY,link=/tmp/ttyV0,raw,echo=0,wait-slave TCP-LISTEN:2323,reuseaddr";
const char kPtyDoorCommand[] = "TARNWICK_COM1=/tmp/ttyV0 ./door.sh";
const char kInetdLine[] =
    "2323 stream tcp nowait bbs /usr/bin/env env TARNWICK_LOG=/var/log/tarnwick/tarnwick.log "
    "/srv/doors/tarnwick/door-telnet.sh";
// The guide's first install, from the installed sample to the check.
const char kCopySampleCommand[] =
    "cp -R /usr/local/share/doc/tarnwick/examples/door-dir /srv/doors/tarnwick";
const char kCopyScriptsCommand[] =
    "cp /usr/local/share/doc/tarnwick/examples/*.sh /srv/doors/tarnwick/";
const char kCheckSampleCommand[] = "tarnwick --check --dir /srv/doors/tarnwick";
// Makes the sample's local call a COM1 caller's, for the pty recipe.
const char kSampleComOneCommand[] = "sed -i '1s/^COM0:/COM1:/' DOOR.SYS";

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Splits a command line into words as sh does for plain words and single-quoted parts.
std::vector<std::string> ShellWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (char c : line) {
    if (quoted) {
      if (c == '\'')
        quoted = false;
      else
        word += c;
    } else if (c == '\'') {
      quoted = in_word = true;
    } else if (c == ' ') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// The environment of a board that runs the guide's commands: `tarnwick` on the PATH, and
// drive C: standing for the demo folder, where the lists of the demo's TARNWICK.CFG are.
std::vector<std::string> BoardEnvironment() {
  std::vector<std::string> env = {"PATH=" + BuildDir() + ":/usr/local/bin:/usr/bin:/bin",
                                  "HOME=/tmp", "TARNWICK_DRIVE_C=" + kSourceDir + "/demo"};
  if (const char* tz = getenv("TZ")) env.push_back(std::string("TZ=") + tz);
  return env;
}

// A door directory for a remote caller on COM1: the demo's configuration, the demo's
// DOOR.SYS with line 1 "COM1:", and one of the guide's scripts.
void MakeDoorDirectory(const TempDir& dir, const std::string& script) {
  dir.MakeFile("TARNWICK.CFG", ReadFile(kSourceDir + "/demo/TARNWICK.CFG"));
  std::string drop = ReadFile(kSourceDir + "/demo/DOOR.SYS");
  ASSERT_EQ(drop.rfind("COM0:\r\n", 0), 0u);
  dir.MakeFile("DOOR.SYS", "COM1:" + drop.substr(5));
  dir.MakeFile(script, ReadFile(kSourceDir + "/docs/examples/" + script));
  ASSERT_EQ(chmod(dir.Host(script).c_str(), 0755), 0);
}

bool HaveSocat() { return !FindInPath("socat", "/usr/local/bin:/usr/bin:/bin").empty(); }

// The board menu throws away what the caller typed before its prompt: answer only once the
// door waits to read its line.
void WaitUntilTheDoorAsks(pid_t door, const FileId& line) {
  EXPECT_TRUE(WaitUntilWaitingToRead(door, line, 10)) << "the door never waited for the caller";
}

TEST(DocsCommands, TheGuideShowsTheCommandsAndScriptsThatTheseTestsRun) {
  std::string guide = ReadFile(kSourceDir + "/docs/sysop-guide.md");
  ASSERT_FALSE(guide.empty());
  for (const char* command :
       {kTelnetCommand, kSocketActivateCommand, kNodeCommand, kPtyLinkCommand, kPtyDoorCommand,
        kInetdLine, kCopySampleCommand, kCopyScriptsCommand, kCheckSampleCommand,
        kSampleComOneCommand}) {
    EXPECT_NE(guide.find(command), std::string::npos) << command;
  }
  for (const char* script : {"door.sh", "door-stdio.sh", "door-telnet.sh", "door-node.sh"}) {
    std::string text = ReadFile(kSourceDir + "/docs/examples/" + script);
    ASSERT_FALSE(text.empty()) << script;
    EXPECT_NE(guide.find("```sh\n" + text + "```"), std::string::npos) << script;
  }
}

// A search by file name and the list line it must show.
struct Search {
  const char* file_name;
  const char* shown;
};
// The demo's lists, which the tests' own door directories search.
constexpr Search kDemoSearch = {"zaparc21.zip", "ZAPARC21.ZIP ZapArc v2.1"};
// The sample door directory's list.
constexpr Search kSampleSearch = {"pkz204g", "PKZ204G.EXE   PKZIP 2.04g, the zip archiver"};

// A caller's call, whichever door serves it: the caller is greeted, searches, and leaves
// with 0. `lines` are every door running, each with its caller's line: which one serves this
// caller is not known, so each answer waits until every one of them waits.
void SearchAndLeaveOn(LoopbackClient& caller, const std::vector<std::pair<pid_t, FileId>>& lines,
                      const Search& search) {
  auto answer = [&](const std::string& keys) {
    for (const auto& [door, line] : lines) WaitUntilTheDoorAsks(door, line);
    caller.Send(keys);
  };
  EXPECT_NE(caller.received().find(" Welcome, "), std::string::npos);
  answer("1\r");
  ASSERT_TRUE(caller.WaitFor(" Select search mode:", 10));
  answer("f");
  ASSERT_TRUE(caller.WaitFor(" enter the PARTIAL FILENAME to search for: ", 10));
  answer(std::string(search.file_name) + "\r");
  ASSERT_TRUE(caller.WaitFor("End of search - [SPACE BAR] for menu", 10));
  EXPECT_NE(caller.received().find(search.shown), std::string::npos) << caller.Report();
  caller.Mark();
  answer(" ");
  ASSERT_TRUE(caller.WaitFor(" Select search mode:", 10));
  caller.Mark();
  answer("m");
  ASSERT_TRUE(caller.WaitFor(" Your choice: ", 10));
  answer("0\r");
  EXPECT_TRUE(caller.WaitFor("  Returning to main menu.", 10));
  EXPECT_TRUE(caller.WaitClosed(10));
}

// The same through door-telnet.sh, whose doors have the caller on standard input.
void SearchAndLeave(LoopbackClient& caller, const std::vector<pid_t>& doors,
                    const Search& search = kDemoSearch) {
  std::vector<std::pair<pid_t, FileId>> lines;
  for (pid_t door : doors) lines.push_back({door, FileIdOfProcessDescriptor(door, 0)});
  SearchAndLeaveOn(caller, lines, search);
}

// Connects `caller` to `port` and waits for its board menu. Returns the door that serves it,
// a descendant of `listener`, or -1 after a failure.
pid_t CallerAtTheBoardMenu(LoopbackClient& caller, int port, pid_t listener) {
  if (!caller.Connect(port, 10)) {
    ADD_FAILURE() << "nothing listens on port " << port;
    return -1;
  }
  const ::testing::AssertionResult menu = caller.WaitFor(" Your choice: ", 15);
  if (!menu) {
    ADD_FAILURE() << menu.message();
    return -1;
  }
  pid_t door = -1;
  if (!WaitUntil([&] { return (door = FindDescendant(listener, "tarnwick")) > 0; }, 10)) {
    ADD_FAILURE() << "no door runs under the listener";
    return -1;
  }
  return door;
}

// The door's records for `count` calls, from a log that holds nothing else.
bool WaitForRecords(const std::string& path, size_t count) {
  return WaitUntil(
      [&] {
        const std::string log = ReadFile(path);
        return static_cast<size_t>(std::count(log.begin(), log.end(), '\n')) >= count;
      },
      15);
}

// socat accepts telnet callers and runs door-telnet.sh for each, which writes each caller's
// own DOOR.SYS: two callers at once are greeted with their own names; the first searches
// and leaves, the second hangs up at the board menu.
TEST(DocsCommands, TelnetCallersThroughSocatEachWithTheirOwnDropFile) {
  if (!HaveSocat()) GTEST_SKIP() << "socat is not installed";
  TempDir dir;
  MakeDoorDirectory(dir, "door-telnet.sh");
  const std::string before = ReadFile(dir.Host("DOOR.SYS"));
  int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  std::vector<std::string> words =
      ShellWords(ReplaceAll(kTelnetCommand, "2323", std::to_string(port)));
  // The redirection of socat's standard error, which the doors' standard error shares.
  ASSERT_EQ(words.back().rfind("2>>", 0), 0u);
  std::string log_path = dir.Host(words.back().substr(3));
  words.pop_back();
  ChildProcess socat(words, BoardEnvironment(), dir.path(), log_path);

  LoopbackClient first;
  LoopbackClient second;
  ASSERT_TRUE(first.Connect(port, 10));
  ASSERT_TRUE(first.WaitFor(" Your choice: ", 15));
  ASSERT_TRUE(second.Connect(port, 10));
  ASSERT_TRUE(second.WaitFor(" Your choice: ", 15));
  // The telnet greeting comes first: the door offers to echo and to suppress go-ahead.
  EXPECT_EQ(first.received().rfind("\xff\xfb\x01\xff\xfb\x03", 0), 0u);
  EXPECT_NE(first.received().find(" Welcome, Guest, to "), std::string::npos);
  std::vector<pid_t> doors;
  ASSERT_TRUE(WaitUntil(
      [&] {
        doors.clear();
        for (pid_t pid : ProcessTree(socat.pid())) {
          if (pid != socat.pid() &&
              ReadFile("/proc/" + std::to_string(pid) + "/comm") == "tarnwick\n") {
            doors.push_back(pid);
          }
        }
        return doors.size() == 2;
      },
      10));
  SearchAndLeave(first, doors);
  second.Close();
  ASSERT_TRUE(WaitForRecords(log_path, 2)) << ReadFile(log_path);
  const std::string log = ReadFile(log_path);
  // Two records, two different callers (their addresses and ports), no transcript.
  const std::regex record(
      "node=- pid=\\d+ call caller=\"(Guest 127\\.0\\.0\\.1 \\d+)\" "
      "ended=(normal|carrier-lost)(?: cause=\\S+)? searches=\\d+ charset=cp437 length=");
  std::vector<std::string> callers;
  std::vector<std::string> endings;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), record); it != std::sregex_iterator();
       ++it) {
    callers.push_back((*it)[1]);
    endings.push_back((*it)[2]);
  }
  ASSERT_EQ(callers.size(), 2u) << log;
  EXPECT_NE(callers[0], callers[1]);
  std::sort(endings.begin(), endings.end());
  EXPECT_EQ(endings, (std::vector<std::string>{"carrier-lost", "normal"})) << log;
  EXPECT_EQ(log.find("Returning to main menu"), std::string::npos) << "no transcript wanted";
  // The shared door directory is only read.
  EXPECT_EQ(ReadFile(dir.Host("DOOR.SYS")), before);

  socat.Signal(SIGTERM);
  socat.WaitExit(10);
}

// systemd-socket-activate starts door-telnet.sh for every connection with the socket as its
// standard input and output, as inetd and a socket unit with Accept=yes do.
TEST(DocsCommands, TelnetCallersThroughSocketActivation) {
  const std::string activate = FindInPath("systemd-socket-activate", "/usr/bin:/bin");
  ASSERT_FALSE(activate.empty()) << "systemd-socket-activate is not installed (tools/deps.sh)";
  TempDir dir;
  MakeDoorDirectory(dir, "door-telnet.sh");
  int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  std::vector<std::string> words =
      ShellWords(ReplaceAll(kSocketActivateCommand, "2323", std::to_string(port)));
  const std::string log_path = dir.Host("activate.log");
  ChildProcess listener(words, BoardEnvironment(), dir.path(), log_path);

  for (bool leave : {true, false}) {
    SCOPED_TRACE(leave ? "the caller leaves" : "the caller hangs up");
    LoopbackClient caller;
    const pid_t door = CallerAtTheBoardMenu(caller, port, listener.pid());
    ASSERT_GT(door, 0);
    if (leave) {
      EXPECT_NE(caller.received().find(" Welcome, Guest, to "), std::string::npos);
      SearchAndLeave(caller, {door});
    } else {
      caller.Close();
    }
    ASSERT_TRUE(WaitUntil([&] { return FindDescendant(listener.pid(), "tarnwick") < 0; }, 10));
  }
  const std::string log = ReadFile(log_path);
  EXPECT_NE(log.find("\" ended=normal searches="), std::string::npos) << log;
  EXPECT_NE(log.find("\" ended=carrier-lost cause=hang-up searches="), std::string::npos) << log;
  listener.Signal(SIGTERM);
  listener.WaitExit(10);
}

// A door a board starts with the caller's connection, a socket pair's end: on standard input
// and output, or kept open as descriptor `inherit_as`; standard error into `stderr_path`.
// `words` are the program and its arguments.
struct SocketCall {
  SocketCall(const std::vector<std::string>& words, std::vector<std::string> env,
             const std::string& stderr_path, int inherit_as = -1) {
    int fds[2];
    EXPECT_TRUE(SocketPair(fds));
    caller = std::make_unique<CallerEnd>(fds[0]);
    line = FileIdOfDescriptor(fds[1]);
    BoardProcess::Options options;
    options.program = words[0];
    options.args.assign(words.begin() + 1, words.end());
    options.env = std::move(env);
    options.dir = "/";
    options.stderr_path = stderr_path;
    options.connection = fds[1];
    options.inherit_as = inherit_as;
    door = std::make_unique<BoardProcess>(options);
    close(fds[1]);
  }

  std::unique_ptr<CallerEnd> caller;
  FileId line;
  std::unique_ptr<BoardProcess> door;
};

// door-stdio.sh for a board that puts the caller on the door's standard input and output
// and writes DOOR.SYS into the door directory.
TEST(DocsCommands, TheStdioScriptServesTheCallerOnItsStandardInputAndOutput) {
  TempDir dir;
  MakeDoorDirectory(dir, "door-stdio.sh");
  SocketCall call({dir.Host("door-stdio.sh")}, BoardEnvironment(), dir.Host("stderr.txt"));
  CallerEnd& caller = *call.caller;
  ASSERT_TRUE(caller.WaitFor(" Your choice: ", 15));
  EXPECT_NE(caller.received().find(" Welcome, "), std::string::npos);
  ASSERT_TRUE(WaitUntilWaitingToRead(call.door->pid(), call.line, 15));
  caller.Send("0\r");
  EXPECT_TRUE(caller.WaitFor("  Returning to main menu.", 10));
  EXPECT_EQ(call.door->WaitExit(10), 0);
  const std::string err = ReadFile(dir.Host("stderr.txt"));
  // The transcript of the local screen and then the record, on standard error.
  EXPECT_NE(err.find("  Returning to main menu.\n"), std::string::npos) << err;
  EXPECT_NE(err.find(" ended=normal searches="), std::string::npos) << err;
}

// The guide's example DOOR32.SYS of a caller on descriptor 5, with a board's CR LF line ends;
// "" when the guide has none.
std::string GuideDoor32Sys() {
  const std::string guide = ReadFile(kSourceDir + "/docs/sysop-guide.md");
  const size_t example = guide.find("```text\n2\n5\n38400\n");
  if (example == std::string::npos) return "";
  const size_t start = guide.find('\n', example) + 1;
  return ReplaceAll(guide.substr(start, guide.find("```", start) - start), "\n", "\r\n");
}

// door-node.sh as a DOOR32.SYS door: the test plays the board, accepts the caller, keeps the
// socket open on descriptor 5 and writes the node's DOOR32.SYS naming it.
TEST(DocsCommands, TheNodeScriptAsADoor32SocketDoor) {
  TempDir dir;
  dir.MakeDir("doors/tarnwick");
  dir.MakeDir("bbs/node3");
  dir.MakeFile("doors/tarnwick/TARNWICK.CFG", ReadFile(kSourceDir + "/demo/TARNWICK.CFG"));
  dir.MakeFile("doors/tarnwick/door-node.sh", ReadFile(kSourceDir + "/docs/examples/door-node.sh"));
  ASSERT_EQ(chmod(dir.Host("doors/tarnwick/door-node.sh").c_str(), 0755), 0);
  const std::string door32 = GuideDoor32Sys();
  ASSERT_FALSE(door32.empty());
  dir.MakeFile("bbs/node3/DOOR32.SYS", door32);

  SocketCall call(ShellWords(ReplaceAll(ReplaceAll(kNodeCommand, "/srv/doors", dir.Host("doors")),
                                        "/srv/bbs", dir.Host("bbs"))),
                  BoardEnvironment(), dir.Host("stderr.txt"), /*inherit_as=*/5);
  CallerEnd& caller = *call.caller;
  ASSERT_TRUE(caller.WaitFor(" Your choice: ", 15)) << ReadFile(dir.Host("stderr.txt"));
  EXPECT_NE(caller.received().find(" Welcome, Ann, to "), std::string::npos);
  ASSERT_TRUE(WaitUntilWaitingToRead(call.door->pid(), call.line, 15));
  caller.Send("0\r");
  EXPECT_TRUE(caller.WaitFor("  Returning to main menu.", 10));
  EXPECT_EQ(call.door->WaitExit(10), 0);
  const std::string log = ReadFile(dir.Host("doors/tarnwick/tarnwick.log"));
  EXPECT_NE(log.find(" node=3 pid="), std::string::npos) << log;
  EXPECT_NE(log.find(" call caller=\"Ann Smith\" ended=normal searches="), std::string::npos)
      << log;
}

// socat joins a pty, named by a link, to the caller's connection, and the door runs on it
// through door.sh: the caller leaves with 0, or hangs up.
TEST(DocsCommands, TheDoorOnAPtyLinkThatSocatJoinsToATelnetCaller) {
  if (!HaveSocat()) GTEST_SKIP() << "socat is not installed";
  for (bool hang_up : {false, true}) {
    SCOPED_TRACE(hang_up ? "the caller hangs up" : "the caller leaves with 0");
    TempDir dir;
    MakeDoorDirectory(dir, "door.sh");
    int port = FreeLoopbackPort();
    ASSERT_GT(port, 0);
    std::string link = dir.Host("ttyV0");
    std::string socat_command =
        ReplaceAll(ReplaceAll(kPtyLinkCommand, "/tmp/ttyV0", link), "2323", std::to_string(port));
    std::string socat_log = dir.Host("socat.log");
    ChildProcess socat(ShellWords(socat_command), BoardEnvironment(), dir.path(), socat_log);
    struct stat st;
    ASSERT_TRUE(WaitUntil([&] { return lstat(link.c_str(), &st) == 0; }, 10))
        << ReadFile(socat_log);

    // "NAME=value ./door.sh": the assignments go into the door's environment.
    std::vector<std::string> env = BoardEnvironment();
    std::vector<std::string> argv;
    for (const std::string& word : ShellWords(ReplaceAll(kPtyDoorCommand, "/tmp/ttyV0", link))) {
      if (argv.empty() && word.find('=') != std::string::npos) {
        env.push_back(word);
      } else {
        argv.push_back(word);
      }
    }
    std::string door_log = dir.Host("door.log");
    ChildProcess door(argv, env, dir.path(), door_log);

    // With wait-slave socat listens only once the door holds the pty: the caller connects
    // after the door has started, and gets what it sent meanwhile.
    LoopbackClient caller;
    ASSERT_TRUE(caller.Connect(port, 10)) << ReadFile(socat_log);
    ASSERT_TRUE(WaitUntil(
        [&] {
          return ReadFile(socat_log).find("starting data transfer loop") != std::string::npos;
        },
        10))
        << ReadFile(socat_log);
    ASSERT_TRUE(caller.WaitFor(" Your choice: ", 15)) << ReadFile(door_log);
    if (hang_up) {
      caller.Close();
      EXPECT_EQ(door.WaitExit(10), 0);
      EXPECT_NE(ReadFile(door_log).find(" Carrier lost ... returning to main menu."),
                std::string::npos)
          << ReadFile(door_log);
    } else {
      WaitUntilTheDoorAsks(door.pid(), FileIdOfPath(link));
      caller.Send("0\r");
      EXPECT_TRUE(caller.WaitFor("  Returning to main menu.", 10));
      EXPECT_EQ(door.WaitExit(10), 0);
      EXPECT_NE(ReadFile(door_log).find("  Returning to main menu."), std::string::npos)
          << ReadFile(door_log);
    }
    socat.Signal(SIGTERM);
    socat.WaitExit(10);
  }
}

// A sysop's terminal that runs `command` in `dir`, with `board_env` exported first: the
// door's standard input, output and error are the terminal.
DoorProcess::Options AtATerminal(const TempDir& dir, const std::string& command,
                                 const std::vector<std::string>& board_env) {
  std::string script = "#!/bin/sh\n";
  for (const std::string& setting : board_env) script += "export '" + setting + "'\n";
  dir.MakeFile("at-terminal.sh", script + command + "\n");
  EXPECT_EQ(chmod(dir.Host("at-terminal.sh").c_str(), 0755), 0);
  DoorProcess::Options options{dir.path(), {}, /*console=*/true};
  options.program = dir.Host("at-terminal.sh");
  return options;
}

// The pty recipe started at a terminal with a pty that is not there (socat not started, or
// a mistyped path): the caller is lost at once, and the terminal says why once the door has
// given it back.
TEST(DocsCommands, TheDoorOnAMissingPtyAtATerminalSaysWhy) {
  TempDir dir;
  MakeDoorDirectory(dir, "door.sh");
  const std::string link = dir.Host("ttyV0");
  DoorProcess door(
      AtATerminal(dir, ReplaceAll(kPtyDoorCommand, "/tmp/ttyV0", link), BoardEnvironment()));
  EXPECT_EQ(door.WaitExit(15), 0);
  EXPECT_NE(door.ScreenText().find(" Carrier lost ... returning to main menu."),
            std::string::npos)
      << door.ScreenText();
  std::vector<std::string> lines;
  ASSERT_TRUE(EndsWithSessionLines(door.ConsoleBytes(), lines));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" note: serial line: cannot open " + link + ": "), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find(" ended=carrier-lost cause=cannot-open searches=0 "), std::string::npos)
      << lines[1];
}

// systemd-socket-activate started at a terminal: each door has the caller on standard input
// and output and the terminal on standard error, where its record comes when its call ends.
TEST(DocsCommands, SocketActivationAtATerminalShowsEachCallsRecordThere) {
  const std::string activate = FindInPath("systemd-socket-activate", "/usr/bin:/bin");
  ASSERT_FALSE(activate.empty()) << "systemd-socket-activate is not installed (tools/deps.sh)";
  TempDir dir;
  MakeDoorDirectory(dir, "door-telnet.sh");
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  DoorProcess listener(AtATerminal(
      dir, "exec " + ReplaceAll(kSocketActivateCommand, "2323", std::to_string(port)),
      BoardEnvironment()));
  LoopbackClient caller;
  const pid_t door = CallerAtTheBoardMenu(caller, port, listener.pid());
  ASSERT_GT(door, 0);
  SearchAndLeave(caller, {door});
  ASSERT_TRUE(WaitUntil([&] { return FindDescendant(listener.pid(), "tarnwick") < 0; }, 10));
  // systemd-socket-activate's own lines come around it ("Child ... died" after it).
  auto record_line_end = [&listener] {
    const std::string bytes = listener.ConsoleBytes();
    const size_t record = bytes.find(" call caller=");
    return record == std::string::npos ? std::string::npos : bytes.find("\r\n", record);
  };
  ASSERT_TRUE(WaitUntil([&] { return record_line_end() != std::string::npos; }, 10));
  const std::string bytes = listener.ConsoleBytes();
  const size_t record = bytes.rfind('\n', bytes.find(" call caller=")) + 1;
  const size_t record_end = bytes.find("\r\n", record);
  std::vector<std::string> lines;
  ASSERT_TRUE(EndsWithSessionLines(bytes.substr(record, record_end + 2 - record), lines)) << bytes;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" ended=normal searches=1 "), std::string::npos) << lines[0];
  listener.Signal(SIGTERM);
  listener.WaitExit(10);
}

// The guide followed in order on a machine of its own: `cmake --install` into a prefix, the
// sample door directory and the scripts copied as section 1 shows, the check, then each
// recipe's call as section 7 writes it, in a shell with no drive set, to a search that shows
// the sample's list.
class GuideInOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = root_.Host("usr/local");
    door_dir_ = root_.Host("srv/doors/tarnwick");
    root_.MakeDir("srv/doors");
    root_.MakeDir("var/log/tarnwick");
    std::string output;
    ASSERT_EQ(InstallBuild(prefix_, output), 0) << output;
    for (const char* command : {kCopySampleCommand, kCopyScriptsCommand}) {
      ASSERT_EQ(Sysop(command, root_.path(), output), 0) << command << "\n" << output;
    }
    ASSERT_EQ(Sysop(kCheckSampleCommand, root_.path(), output), 0) << output;
  }

  // The guide's paths made this machine's.
  std::string Here(const std::string& text) const {
    std::string here = ReplaceAll(text, "/usr/local", prefix_);
    here = ReplaceAll(here, "/srv/doors/tarnwick", door_dir_);
    return ReplaceAll(here, "/var/log/tarnwick", root_.Host("var/log/tarnwick"));
  }
  // The sysop's shell: the installed program on the PATH and no drive set.
  std::vector<std::string> Shell() const {
    std::vector<std::string> env = {"PATH=" + prefix_ + "/bin:/usr/bin:/bin", "HOME=/tmp"};
    if (const char* tz = getenv("TZ")) env.push_back(std::string("TZ=") + tz);
    return env;
  }
  // Runs one of the guide's commands in `dir` through sh, as a sysop types it.
  int Sysop(const std::string& command, const std::string& dir, std::string& output) const {
    return RunCommand({"/bin/sh", "-c", Here(command)}, Shell(), dir, output, 60);
  }
  // A guide's command line with its port made `port`, as words.
  std::vector<std::string> Words(const std::string& command, int port) const {
    return ShellWords(ReplaceAll(Here(command), "2323", std::to_string(port)));
  }

  TempDir root_;
  std::string prefix_;
  std::string door_dir_;
};

// A record of a call that searched the sample's list once and left with 0.
constexpr char kSearchedAndLeft[] = " ended=normal searches=1 ";

TEST_F(GuideInOrder, TelnetCallersThroughSocat) {
  if (!HaveSocat()) GTEST_SKIP() << "socat is not installed";
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  std::vector<std::string> words = Words(kTelnetCommand, port);
  ASSERT_EQ(words.back().rfind("2>>", 0), 0u);
  const std::string log_path = door_dir_ + "/" + words.back().substr(3);
  words.pop_back();
  ChildProcess socat(words, Shell(), door_dir_, log_path);
  LoopbackClient caller;
  const pid_t door = CallerAtTheBoardMenu(caller, port, socat.pid());
  ASSERT_GT(door, 0);
  SearchAndLeave(caller, {door}, kSampleSearch);
  ASSERT_TRUE(WaitForRecords(log_path, 1)) << ReadFile(log_path);
  EXPECT_NE(ReadFile(log_path).find(kSearchedAndLeft), std::string::npos) << ReadFile(log_path);
  socat.Signal(SIGTERM);
  socat.WaitExit(10);
}

TEST_F(GuideInOrder, TelnetCallersThroughSocketActivation) {
  const std::string activate = FindInPath("systemd-socket-activate", "/usr/bin:/bin");
  ASSERT_FALSE(activate.empty()) << "systemd-socket-activate is not installed (tools/deps.sh)";
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  const std::string log_path = root_.Host("activate.log");
  ChildProcess listener(Words(kSocketActivateCommand, port), Shell(), door_dir_, log_path);
  LoopbackClient caller;
  const pid_t door = CallerAtTheBoardMenu(caller, port, listener.pid());
  ASSERT_GT(door, 0);
  SearchAndLeave(caller, {door}, kSampleSearch);
  ASSERT_TRUE(WaitUntil([&] { return FindDescendant(listener.pid(), "tarnwick") < 0; }, 10));
  EXPECT_NE(ReadFile(log_path).find(kSearchedAndLeft), std::string::npos) << ReadFile(log_path);
  listener.Signal(SIGTERM);
  listener.WaitExit(10);
}

// inetd starts the line's program with the socket on standard input, output and error.
TEST_F(GuideInOrder, TheInetdLine) {
  const std::vector<std::string> fields = Words(kInetdLine, 2323);
  ASSERT_GE(fields.size(), 7u);  // service, type, protocol, wait, user, server, its argv
  int fds[2];
  ASSERT_TRUE(SocketPair(fds));
  CallerEnd caller(fds[0]);
  BoardProcess::Options options;
  options.program = fields[5];
  options.args.assign(fields.begin() + 7, fields.end());
  options.env = Shell();
  options.dir = "/";
  options.stderr_path = root_.Host("inetd.txt");
  options.connection = fds[1];
  options.stderr_on_connection = true;
  BoardProcess server(options);
  close(fds[1]);
  ASSERT_TRUE(caller.WaitFor(" Your choice: ", 15)) << caller.Report();
  pid_t door = -1;
  ASSERT_TRUE(WaitUntil([&] { return (door = FindDescendant(server.pid(), "tarnwick")) > 0; }, 10));
  SearchAndLeave(caller, {door}, kSampleSearch);
  EXPECT_EQ(server.WaitExit(10), 0);
  const std::string log = ReadFile(root_.Host("var/log/tarnwick/tarnwick.log"));
  EXPECT_NE(log.find(kSearchedAndLeft), std::string::npos) << log;
}

// The pty recipe, on the sample's DOOR.SYS made a COM1 caller's as the guide shows.
TEST_F(GuideInOrder, TheDoorOnAPtyLink) {
  if (!HaveSocat()) GTEST_SKIP() << "socat is not installed";
  std::string output;
  ASSERT_EQ(Sysop(kSampleComOneCommand, door_dir_, output), 0) << output;
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  const std::string link = root_.Host("ttyV0");
  const std::string socat_log = root_.Host("socat.log");
  ChildProcess socat(ShellWords(ReplaceAll(ReplaceAll(kPtyLinkCommand, "/tmp/ttyV0", link), "2323",
                                          std::to_string(port))),
                     Shell(), door_dir_, socat_log);
  struct stat st;
  ASSERT_TRUE(WaitUntil([&] { return lstat(link.c_str(), &st) == 0; }, 10)) << ReadFile(socat_log);
  // "NAME=value ./door.sh": the assignment goes into the door's environment.
  std::vector<std::string> env = Shell();
  std::vector<std::string> argv = ShellWords(ReplaceAll(kPtyDoorCommand, "/tmp/ttyV0", link));
  ASSERT_EQ(argv.size(), 2u);
  env.push_back(argv[0]);
  argv.erase(argv.begin());
  const std::string door_log = root_.Host("door.log");
  ChildProcess door(argv, env, door_dir_, door_log);
  LoopbackClient caller;
  ASSERT_TRUE(caller.Connect(port, 10)) << ReadFile(socat_log);
  ASSERT_TRUE(caller.WaitFor(" Your choice: ", 15)) << ReadFile(door_log);
  SearchAndLeaveOn(caller, {{door.pid(), FileIdOfPath(link)}}, kSampleSearch);
  EXPECT_EQ(door.WaitExit(10), 0);
  EXPECT_NE(ReadFile(door_log).find(kSearchedAndLeft), std::string::npos) << ReadFile(door_log);
  socat.Signal(SIGTERM);
  socat.WaitExit(10);
}

// door-stdio.sh, for a board that puts the caller on standard input and output and writes a
// COM1 caller's DOOR.SYS into the door directory.
TEST_F(GuideInOrder, TheStdioScript) {
  std::string output;
  ASSERT_EQ(Sysop(kSampleComOneCommand, door_dir_, output), 0) << output;
  SocketCall call({door_dir_ + "/door-stdio.sh"}, Shell(), root_.Host("stderr.txt"));
  ASSERT_TRUE(call.caller->WaitFor(" Your choice: ", 15)) << ReadFile(root_.Host("stderr.txt"));
  SearchAndLeaveOn(*call.caller, {{call.door->pid(), call.line}}, kSampleSearch);
  EXPECT_EQ(call.door->WaitExit(10), 0);
  const std::string err = ReadFile(root_.Host("stderr.txt"));
  EXPECT_NE(err.find(kSearchedAndLeft), std::string::npos) << err;
}

// door-node.sh for the guide's DOOR32.SYS socket door: the caller's socket on descriptor 5.
TEST_F(GuideInOrder, TheNodeScriptAsADoor32SocketDoor) {
  root_.MakeDir("srv/bbs/node3");
  const std::string door32 = GuideDoor32Sys();
  ASSERT_FALSE(door32.empty());
  root_.MakeFile("srv/bbs/node3/DOOR32.SYS", door32);
  SocketCall call(ShellWords(ReplaceAll(Here(kNodeCommand), "/srv/bbs", root_.Host("srv/bbs"))),
                  Shell(), root_.Host("stderr.txt"), /*inherit_as=*/5);
  ASSERT_TRUE(call.caller->WaitFor(" Your choice: ", 15)) << ReadFile(root_.Host("stderr.txt"));
  SearchAndLeaveOn(*call.caller, {{call.door->pid(), call.line}}, kSampleSearch);
  EXPECT_EQ(call.door->WaitExit(10), 0);
  const std::string log = ReadFile(door_dir_ + "/tarnwick.log");
  EXPECT_NE(log.find(kSearchedAndLeft), std::string::npos) << log;
}

}  // namespace
}  // namespace tarnwick
