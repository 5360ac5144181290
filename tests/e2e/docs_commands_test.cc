// Runs the commands and scripts of the sysop guide, as the guide shows them, on loopback:
// a telnet caller put on a pty by socat, and the door on a pty named by a socat link.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/door_process.h"
#include "e2e/input_wait_probe.h"

namespace tarnwick {
namespace {

const std::string kSourceDir = TARNWICK_SOURCE_DIR;

// The commands exactly as docs/sysop-guide.md shows them. The tests run them with a port
// that is free and a pty link inside their own directory.
const char kStdioCommand[] =
    "socat TCP-LISTEN:2323,reuseaddr,fork EXEC:'./door-stdio.sh',pty,raw,echo=0,setsid "
    "2>>tarnwick.log";
const char kPtyLinkCommand[] = "socat -d -d PTY,link=/tmp/ttyV0,raw,echo=0 TCP-LISTEN:2323";
const char kPtyDoorCommand[] = "TARNWICK_COM1=/tmp/ttyV0 ./door.sh";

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
      if (c == '\'') quoted = false; else word += c;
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

std::string BuildDir() {
  std::string bin = TARNWICK_BIN;
  return bin.substr(0, bin.rfind('/'));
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

// The door that socat started for the caller now connected, and the line it reads: its
// standard input.
pid_t DoorUnder(pid_t socat) {
  pid_t door = -1;
  EXPECT_TRUE(WaitUntil([&] { return (door = FindDescendant(socat, "tarnwick")) > 0; }, 10));
  return door;
}

TEST(DocsCommands, TheGuideShowsTheCommandsAndScriptsThatTheseTestsRun) {
  std::string guide = ReadFile(kSourceDir + "/docs/sysop-guide.md");
  ASSERT_FALSE(guide.empty());
  for (const char* command : {kStdioCommand, kPtyLinkCommand, kPtyDoorCommand}) {
    EXPECT_NE(guide.find(command), std::string::npos) << command;
  }
  for (const char* script : {"door.sh", "door-stdio.sh"}) {
    std::string text = ReadFile(kSourceDir + "/docs/examples/" + script);
    ASSERT_FALSE(text.empty()) << script;
    EXPECT_NE(guide.find("```sh\n" + text + "```"), std::string::npos) << script;
  }
}

// socat accepts telnet callers and runs door-stdio.sh on a pty for each: the first caller
// searches and leaves with 0, the second hangs up at the board menu.
TEST(DocsCommands, TelnetCallersOnAPtyWithTheDoorOnStandardInputAndOutput) {
  if (!HaveSocat()) GTEST_SKIP() << "socat is not installed";
  TempDir dir;
  MakeDoorDirectory(dir, "door-stdio.sh");
  int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  std::vector<std::string> words =
      ShellWords(ReplaceAll(kStdioCommand, "2323", std::to_string(port)));
  // The redirection of socat's standard error, which the door's standard error shares.
  ASSERT_EQ(words.back().rfind("2>>", 0), 0u);
  std::string log_path = dir.Host(words.back().substr(3));
  words.pop_back();
  ChildProcess socat(words, BoardEnvironment(), dir.path(), log_path);

  {
    LoopbackClient caller;
    ASSERT_TRUE(caller.Connect(port, 10));
    ASSERT_TRUE(caller.WaitFor(" Your choice: ", 15)) << caller.received();
    const pid_t door = DoorUnder(socat.pid());
    const FileId line = FileIdOfProcessDescriptor(door, 0);
    WaitUntilTheDoorAsks(door, line);
    caller.Send("1\r");
    ASSERT_TRUE(caller.WaitFor(" Select search mode:", 10)) << caller.received();
    WaitUntilTheDoorAsks(door, line);
    caller.Send("f");
    ASSERT_TRUE(caller.WaitFor(" enter the PARTIAL FILENAME to search for: ", 10))
        << caller.received();
    WaitUntilTheDoorAsks(door, line);
    caller.Send("zaparc21.zip\r");
    ASSERT_TRUE(caller.WaitFor("End of search - [SPACE BAR] for menu", 10))
        << caller.received();
    EXPECT_NE(caller.received().find(" Searching for: "), std::string::npos);
    EXPECT_NE(caller.received().find("ZAPARC21.ZIP ZapArc v2.1"), std::string::npos);
    caller.Mark();
    WaitUntilTheDoorAsks(door, line);
    caller.Send(" ");
    ASSERT_TRUE(caller.WaitFor(" Select search mode:", 10)) << caller.received();
    caller.Mark();
    WaitUntilTheDoorAsks(door, line);
    caller.Send("m");
    ASSERT_TRUE(caller.WaitFor(" Your choice: ", 10)) << caller.received();
    WaitUntilTheDoorAsks(door, line);
    caller.Send("0\r");
    EXPECT_TRUE(caller.WaitFor("  Returning to main menu.", 10)) << caller.received();
    EXPECT_TRUE(caller.WaitClosed(10));
  }
  // The door's standard error is socat's, and so the log: the plain-text local screen.
  EXPECT_TRUE(WaitUntil(
      [&] { return ReadFile(log_path).find("  Returning to main menu.") != std::string::npos; },
      10))
      << ReadFile(log_path);
  EXPECT_NE(ReadFile(log_path).find("ZAPARC21.ZIP ZapArc v2.1"), std::string::npos);
  EXPECT_EQ(ReadFile(log_path).find('\x1b'), std::string::npos) << "escape bytes in the log";

  {
    LoopbackClient caller;
    ASSERT_TRUE(caller.Connect(port, 10));
    ASSERT_TRUE(caller.WaitFor(" Your choice: ", 15)) << caller.received();
    caller.Close();
  }
  EXPECT_TRUE(WaitUntil(
      [&] {
        return ReadFile(log_path).find(" Carrier lost ... returning to main menu.") !=
               std::string::npos;
      },
      10))
      << ReadFile(log_path);

  socat.Signal(SIGTERM);
  socat.WaitExit(10);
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

    LoopbackClient caller;
    ASSERT_TRUE(caller.Connect(port, 10));
    ASSERT_TRUE(WaitUntil(
        [&] {
          return ReadFile(socat_log).find("starting data transfer loop") != std::string::npos;
        },
        10))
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

    ASSERT_TRUE(caller.WaitFor(" Your choice: ", 15)) << caller.received() << ReadFile(door_log);
    if (hang_up) {
      caller.Close();
      EXPECT_EQ(door.WaitExit(10), 0);
      EXPECT_NE(ReadFile(door_log).find(" Carrier lost ... returning to main menu."),
                std::string::npos)
          << ReadFile(door_log);
    } else {
      WaitUntilTheDoorAsks(door.pid(), FileIdOfPath(link));
      caller.Send("0\r");
      EXPECT_TRUE(caller.WaitFor("  Returning to main menu.", 10)) << caller.received();
      EXPECT_EQ(door.WaitExit(10), 0);
      EXPECT_NE(ReadFile(door_log).find("  Returning to main menu."), std::string::npos)
          << ReadFile(door_log);
    }
    socat.Signal(SIGTERM);
    socat.WaitExit(10);
  }
}

}  // namespace
}  // namespace tarnwick
