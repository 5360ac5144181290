// Every way a Linux board launches the door, end to end: a board of the tests' own
// (tests/e2e/boards/test_board.cc) accepts a stock telnet client on a pty, writes the node's
// drop file and starts the door from the sysop guide's door entry for that board, as written,
// under `env -i`. Each call is a whole call; what the caller's terminal received and the record
// the call left are checked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "docs/synchronet_docs.h"
#include "e2e/board_process.h"
#include "e2e/child_process.h"
#include "e2e/input_wait_probe.h"
#include "e2e/pty_client.h"
#include "e2e/test_board_call.h"
#include "e2e/tmux.h"
#include "e2e/vt_screen.h"
#include "fakes/temp_dir.h"

namespace tarnwick {
namespace {

const std::string kSourceDir = TARNWICK_SOURCE_DIR;
const char kTimestamp[] = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ";
const char kPagePrompt[] = " [C]ontinue, [S]top, [N]onstop: ";
// The first screen begins: its form feed, the colour and the greeting.
const char kFirstScreen[] = "\f\x1b[1;36;40m Welcome, Ann, to ";

// The door entries exactly as docs/sysop-guide.md gives them: Synchronet's Command Lines,
const char kSynchronetSocket[] =
    "/usr/local/bin/tarnwick --no-telnet --no-transcript --console none --drive C=/srv/bbs %f";
const char kSynchronetStdio[] =
    "/usr/local/bin/tarnwick --stdio --charset auto --no-transcript --drive C=/srv/bbs %f";
const char kSynchronetStdioDoorSys[] =
    "/usr/local/bin/tarnwick --stdio --charset auto --no-transcript --drive C=/srv/bbs "
    "--node %# %f";
const char kSynchronetSocketDoorSys[] =
    "/usr/local/bin/tarnwick --line fd:%H --no-transcript --console none --drive C=/srv/bbs "
    "--node %# %f";
// ENiGMA's args, and the door entry of a board that hands over the caller's own socket.
const char kEnigmaStdioArgs[] =
    "args: [\"--stdio\", \"--charset\", \"auto\", \"--drive\", \"C=/srv/bbs\", \"--dir\", "
    "\"/srv/doors/tarnwick\", \"--node\", \"{node}\", \"--log\", "
    "\"/srv/doors/tarnwick/tarnwick.log\", \"{dropFilePath}\"]";
const char kEnigmaSocketArgs[] =
    "args: [\"--line\", \"tcp:127.0.0.1:{srvPort}\", \"--charset\", \"auto\", \"--console\", "
    "\"none\", \"--drive\", \"C=/srv/bbs\", \"--dir\", \"/srv/doors/tarnwick\", \"--node\", "
    "\"{node}\", \"--log\", \"/srv/doors/tarnwick/tarnwick.log\", \"{dropFilePath}\"]";
const char kRawSocketDoor[] =
    "/usr/local/bin/tarnwick --console none --drive C=/srv/bbs --dir /srv/doors/tarnwick "
    "--node 1 --log /srv/doors/tarnwick/tarnwick.log /srv/bbs/node1/DOOR32.SYS";

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    const size_t end = line.find(' ', at);
    if (end != at) words.push_back(line.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return words;
}

// An hjson `args: [...]` line as ENiGMA reads it, with the program in front.
std::vector<std::string> EnigmaCommand(const std::string& args) {
  std::vector<std::string> words = {"/usr/local/bin/tarnwick"};
  const std::regex quoted("\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(args.begin(), args.end(), quoted);
       it != std::sregex_iterator(); ++it) {
    words.push_back((*it)[1]);
  }
  return words;
}

// What the notes show of each board: the caller's first 200 bytes and the record.
// Synchronet's board also logs the command line it ran, after its cut.
void Show(const char* board, BoardCall& call) {
  const std::string log = ReadFile(call.Node("board.log"));
  const size_t ran = log.find("command line (");
  if (ran != std::string::npos) {
    std::printf("[%s] %s\n", board, log.substr(ran, log.find('\n', ran) - ran).c_str());
  }
  std::printf("[%s] first 200 bytes the caller received: %s\n[%s] record: %s", board,
              Escaped(FromTheBoard(call.caller().shown()).substr(0, 200)).c_str(), board,
              call.Record().c_str());
}

// The first screen, as the caller's terminal shows it once the board menu asks: nothing before
// the greeting, which starts its row.
void ExpectNothingBeforeTheGreeting(BoardCall& call) {
  ASSERT_TRUE(call.caller().WaitFor(" Your choice: ", 15));
  const std::vector<std::string> rows = TerminalRows(FromTheBoard(call.caller().shown()));
  size_t welcome_row = rows.size();
  for (size_t row = 0; row < rows.size(); ++row) {
    if (rows[row].find("Welcome") != std::string::npos) {
      welcome_row = row;
      break;
    }
    EXPECT_EQ(rows[row].find_first_not_of(' '), std::string::npos) << "row " << row + 1;
  }
  ASSERT_LT(welcome_row, rows.size()) << Escaped(call.caller().shown());
  EXPECT_EQ(rows[welcome_row].rfind(" Welcome, Ann, to Tarnwick", 0), 0u) << rows[welcome_row];
}

// A whole call: a search on board 1 and back, the door's status 0, the caller greeted by
// `greeted`, the result shown with one echo of the query, and the call's record.
void ExpectAWholeSearchCall(BoardCall& call, const std::string& greeted, const std::string& caller,
                            const std::string& node) {
  call.SearchAndLeave();
  EXPECT_EQ(call.DoorStatus(), 0);
  const std::string shown = call.caller().shown();
  EXPECT_NE(shown.find(" Welcome, " + greeted + ", to "), std::string::npos) << Escaped(shown);
  EXPECT_NE(shown.find("ZAPARC21.ZIP ZapArc v2.1"), std::string::npos);
  EXPECT_EQ(shown.find("zaparc21.zipzaparc21.zip"), std::string::npos) << "one echo";
  EXPECT_TRUE(std::regex_match(
      call.Record(),
      std::regex(std::string(kTimestamp) + " node=" + node + " pid=\\d+ call caller=\"" + caller +
                 "\" ended=normal searches=1 charset=cp437 length=0:00:\\d\\d\n")))
      << call.Record();
}

TEST(BoardsE2E, TheGuideShowsTheDoorEntriesTheseTestsRun) {
  const std::string guide = ReadFile(kSourceDir + "/docs/sysop-guide.md");
  ASSERT_FALSE(guide.empty());
  for (const char* entry : {kEnigmaStdioArgs, kEnigmaSocketArgs, kRawSocketDoor}) {
    EXPECT_NE(guide.find(entry), std::string::npos) << entry;
  }
  // Every Synchronet entry of the guide is one these tests run.
  const std::vector<std::string> synchronet = {kSynchronetSocket, kSynchronetStdio,
                                               kSynchronetStdioDoorSys, kSynchronetSocketDoorSys};
  EXPECT_EQ(SynchronetEntries(guide), synchronet);
}

// Synchronet's and ENiGMA's standard I/O doors: the caller's socket on the door's standard
// input and output, and a drop file that says the call is local (comm type 0, descriptor -1),
// or a DOOR.SYS whose COM1: gives no port. --stdio makes it a remote call all the same.
// Synchronet's log, the door's standard error, gets the record and nothing else.
TEST(BoardsE2E, AStdioBoardsCallIsAWholeRemoteCall) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<BoardCall>()> start;
    const char* greeted;
    const char* caller;
  };
  const Case cases[] = {
      {"Synchronet, DOOR32.SYS",
       [] { return std::make_unique<BoardCall>("stdio", SynchronetCommandLine{kSynchronetStdio}); },
       "Ann", "Ann Smith"},
      {"Synchronet, DOOR.SYS",
       [] {
         return std::make_unique<BoardCall>("stdio", SynchronetCommandLine{kSynchronetStdioDoorSys},
                                            std::vector<std::string>{"--drop", "doorsys"});
       },
       "Ann", "Ann Smith"},
      {"Synchronet, DOOR.SYS, Use Real Names: No",
       [] {
         return std::make_unique<BoardCall>(
             "stdio", SynchronetCommandLine{kSynchronetStdioDoorSys},
             std::vector<std::string>{"--drop", "doorsys", "--real-names", "no"});
       },
       "seawolf", "seawolf"},
      {"ENiGMA io: stdio",
       [] { return std::make_unique<BoardCall>("stdio", EnigmaCommand(kEnigmaStdioArgs)); }, "Ann",
       "Ann Smith"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<BoardCall> started = c.start();
    BoardCall& call = *started;
    ExpectAWholeSearchCall(call, c.greeted, c.caller, "1");
    if (std::string(c.name).rfind("Synchronet", 0) == 0) {
      EXPECT_EQ(call.Log(), call.Record()) << "Synchronet's log";
    }
    Show(c.name, call);
  }
}

// SCFG's Command Line field holds 100 characters: the board runs a longer line without its end.
// Padded with blanks, --alias as characters 94-100 still counts; one character later it is gone.
TEST(BoardsE2E, SynchronetCutsTheCommandLineAtItsFieldsLength) {
  const std::string entry = kSynchronetStdio;
  struct Case {
    std::string command_line;
    const char* greeted;
  };
  const Case cases[] = {
      {entry + std::string(100 - entry.size() - 8, ' ') + " --alias", "seawolf"},
      {entry + std::string(100 - entry.size(), ' ') + " --alias", "Ann"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.command_line.size()) + " characters");
    BoardCall call("stdio", SynchronetCommandLine{c.command_line});
    call.Answer(" Your choice: ", "0\r");
    EXPECT_EQ(call.DoorStatus(), 0);
    EXPECT_NE(call.caller().shown().find(std::string(" Welcome, ") + c.greeted + ", to "),
              std::string::npos)
        << Escaped(call.caller().shown());
    EXPECT_NE(ReadFile(call.Node("board.log")).find("command line (100 characters): "),
              std::string::npos)
        << ReadFile(call.Node("board.log"));
  }
}

// Synchronet relays its socket door's connection and speaks telnet to the caller itself; the
// guide's entry says --no-telnet. The caller's screen shows the first screen with no stray
// character, an FFh in a list line arrives as one FFh, and a CR NUL the board passes on after
// a query leaves the next page prompt waiting for a key of its own.
TEST(BoardsE2E, ARelayBoardsCallerSeesNoStrayByte) {
  BoardCall call("relay", SynchronetCommandLine{kSynchronetSocket});
  ExpectNothingBeforeTheGreeting(call);
  call.Answer(" Your choice: ", "2\r");
  // The door sent no telnet command: it starts with its form feed and never sends IAC WILL.
  EXPECT_EQ(call.DoorSent().rfind("\f", 0), 0u) << Escaped(call.DoorSent().substr(0, 40));

  call.Answer(" Your choice: ", "k");
  call.Answer(" Enter Key Word to search for: ", "mark\r");
  ASSERT_TRUE(call.caller().WaitFor("End of search - [SPACE BAR] for menu", 10));
  EXPECT_NE(call.caller().shown().find("\xffMARK.ZIP  a name that begins with FFh"),
            std::string::npos);
  EXPECT_EQ(call.caller().shown().find("\xff\xffMARK"), std::string::npos) << "FFh doubled";
  EXPECT_NE(call.DoorSent().find("\xffMARK.ZIP"), std::string::npos);
  EXPECT_EQ(call.DoorSent().find("\xff\xff"), std::string::npos);
  EXPECT_EQ(call.DoorSent().find("\xff\xfb"), std::string::npos);

  call.Answer("End of search - [SPACE BAR] for menu", " ");
  call.Answer(" Your choice: ", "m");
  call.Answer(" Your choice: ", "0\r");
  EXPECT_EQ(call.DoorStatus(), 0);
  EXPECT_NE(call.Record().find(" call caller=\"Ann Smith\" ended=normal searches=1 "),
            std::string::npos)
      << call.Record();
  Show("Synchronet socket door", call);
}

// Synchronet's installer makes the socket door's entry from the sample door directory's
// install-xtrn.ini: its cmd, run as the board runs it, in the directory of the file (the
// Start-up Directory when the file names none), serves a whole call from the sample's lists;
// the node of the record is the drop file's.
TEST(BoardsE2E, TheSampleInstallXtrnIniRunsAsSynchronetsSocketDoor) {
  const std::string sample = kSourceDir + "/docs/examples/door-dir";
  const InstallXtrn ini = ReadInstallXtrn(ReadFile(sample + "/install-xtrn.ini"));
  ASSERT_EQ(ini.error, "");
  ASSERT_EQ(ini.programs.size(), 1u);
  const auto& program = ini.programs.begin()->second;
  ASSERT_EQ(program.count("startup_dir"), 0u) << "the sample's lists are in the file's directory";
  BoardCall call("relay", SynchronetCommandLine{program.at("cmd"), sample}, {"--node", "3"});
  call.Answer(" Your choice: ", "1\r");
  call.Answer(" Your choice: ", "k");
  call.Answer(" Enter Key Word to search for: ", "archiver\r");
  ASSERT_TRUE(call.caller().WaitFor("End of search - [SPACE BAR] for menu", 10));
  EXPECT_NE(call.caller().shown().find("LHA213.EXE    LHA 2.13 archiver"), std::string::npos);
  call.Answer("End of search - [SPACE BAR] for menu", " ");
  call.Answer(" Your choice: ", "m");
  call.Answer(" Your choice: ", "0\r");
  EXPECT_EQ(call.DoorStatus(), 0);
  EXPECT_NE(call.Record().find(" node=3 pid="), std::string::npos) << "DOOR32.SYS line 11";
  EXPECT_NE(call.Record().find(" call caller=\"Ann Smith\" ended=normal searches=1 "),
            std::string::npos)
      << call.Record();
  Show("install-xtrn.ini", call);
}

// A DOOR.SYS socket door, whose COM1: names no line and whose board sets no WCPORTID: --line
// alone makes port 1 the call's port, on the descriptor Synchronet hands over and on the
// connection the door makes to ENiGMA.
TEST(BoardsE2E, ADoorSysSocketDoorNeedsOnlyItsLine) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<BoardCall>()> start;
  };
  const std::vector<std::string> doorsys = {"--drop", "doorsys", "--node", "2"};
  const Case cases[] = {
      {"Synchronet socket door, DOOR.SYS, --line fd:N",
       [&] {
         return std::make_unique<BoardCall>(
             "relay", SynchronetCommandLine{kSynchronetSocketDoorSys}, doorsys);
       }},
      {"ENiGMA io: socket, DOOR.SYS, --line tcp:",
       [&] {
         return std::make_unique<BoardCall>("connect-back", EnigmaCommand(kEnigmaSocketArgs),
                                            doorsys);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<BoardCall> started = c.start();
    BoardCall& call = *started;
    ExpectAWholeSearchCall(call, "Ann", "Ann Smith", "2");
    EXPECT_NE(call.caller().shown().find(kFirstScreen), std::string::npos);
    EXPECT_EQ(call.DoorSent().find('\xff'), std::string::npos) << "no telnet";
    Show(c.name, call);
  }
}

// The stock client ends a query with CR NUL, and the relaying board passes both on: the NUL is
// no key, so the page prompt after the query waits for the caller's own.
TEST(BoardsE2E, ARelayedCrNulLeavesTheNextPagePromptWaiting) {
  BoardCall call("relay", SynchronetCommandLine{kSynchronetSocket});
  call.Answer(" Your choice: ", "1\r");
  call.Answer(" Your choice: ", "k");
  call.Answer(" Enter Key Word to search for: ", "zip\r");
  const size_t query_sent = call.caller().shown().size();
  ASSERT_TRUE(call.caller().WaitFor(kPagePrompt, 10));
  call.WaitUntilAsked();
  EXPECT_EQ(Count(call.caller().shown().substr(query_sent), kPagePrompt), 1)
      << "the NUL answered a page prompt";
  EXPECT_NE(ReadFile(call.Node("to-door.bin")).find(std::string("zip\r\0", 5)), std::string::npos)
      << "the board passed the CR NUL on";
  call.caller().Mark();
  call.caller().Type("s");
  call.Answer("End of search - [SPACE BAR] for menu", " ");
  call.Answer(" Your choice: ", "m");
  call.Answer(" Your choice: ", "0\r");
  EXPECT_EQ(call.DoorStatus(), 0);
}

// The caller hangs up in the middle of a call: on a stdio board the door sees its line close;
// a relaying board sends the door SIGHUP, as both real boards do. Either is a carrier loss.
TEST(BoardsE2E, ACallerWhoHangsUpIsACarrierLossWithItsCause) {
  struct Case {
    const char* mode;
    const char* entry;
    const char* want;
  };
  const Case cases[] = {
      {"stdio", kSynchronetStdio, " ended=carrier-lost cause=hang-up searches=0 "},
      {"relay", kSynchronetSocket, " ended=carrier-lost cause=SIGHUP searches=0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    BoardCall call(c.mode, SynchronetCommandLine{c.entry});
    call.Answer(" Your choice: ", "1\r");
    ASSERT_TRUE(call.caller().WaitFor(" Your choice: ", 15));
    call.WaitUntilAsked();
    kill(call.caller().pid(), SIGKILL);
    EXPECT_EQ(call.DoorStatus(), 0);
    EXPECT_NE(call.Record().find(c.want), std::string::npos) << call.Record();
  }
}

// ENiGMA's io: socket: a DOOR32.SYS with descriptor -1, and the door connects to the board. The
// door's standard output is the board's hidden pty, which the entry keeps it from drawing on.
TEST(BoardsE2E, AConnectBackBoardsCallIsWholeWithNoStrayByte) {
  BoardCall call("connect-back", EnigmaCommand(kEnigmaSocketArgs));
  call.SearchAndLeave();
  EXPECT_NE(call.caller().shown().find(kFirstScreen), std::string::npos);
  EXPECT_EQ(call.DoorStatus(), 0);
  EXPECT_EQ(call.DoorSent().find('\xff'), std::string::npos) << "no telnet";
  EXPECT_EQ(ReadFile(call.Node("pty-shown.bin")), "")
      << "--console none: nothing on the hidden pty";
  EXPECT_NE(call.caller().shown().find(" Welcome, Ann, to "), std::string::npos);
  EXPECT_NE(call.Record().find(" call caller=\"Ann Smith\" ended=normal searches=1 "),
            std::string::npos)
      << call.Record();
  Show("connect-back", call);
}

// A board that hands over the caller's own socket (Maximus NG's xtern_door32): the door answers
// the caller's telnet and offers nothing, and its whole set-up is its command line: the board
// gives it no environment at all. With --alias the caller is their handle.
TEST(BoardsE2E, ARawSocketBoardWithNoEnvironmentField) {
  std::vector<std::string> entry = Words(kRawSocketDoor);
  entry.insert(entry.end() - 1, "--alias");
  BoardCall call("raw", entry);
  const pid_t door = call.DoorPid();
  EXPECT_EQ(ReadFile("/proc/" + std::to_string(door) + "/environ"), "") << "env -i";
  call.SearchAndLeave();
  EXPECT_EQ(call.DoorStatus(), 0);
  EXPECT_NE(call.caller().shown().find(" Welcome, seawolf, to "), std::string::npos);
  EXPECT_EQ(call.caller().shown().find('\xff'), std::string::npos);
  EXPECT_NE(call.Record().find(" call caller=\"seawolf\" ended=normal searches=1 "),
            std::string::npos)
      << call.Record();
  Show("raw socket", call);
}

// Stock telnet in an 80 x 25 tmux window calls a relaying board (which passes no NAWS) whose
// door entry adds --page-length window --charset auto: the terminal's own answers give the rows,
// the character set and its form feed. The first screen is cleared (nothing of telnet's own lines
// is left), the boxes are drawn, and every entry of a long search is on the screen at a prompt.
TEST(BoardsE2E, ARelayBoardsCallerInTmuxGetsWholePagesAndCleanScreens) {
  if (FindInPath("tmux", "/usr/bin:/bin").empty() || BoardCall::Telnet().empty()) {
    GTEST_SKIP() << "tmux or telnet is not installed";
  }
  // The guide's socket door with the window's options is longer than Synchronet's field: a plain
  // relaying board runs it, in the door directory as Synchronet would.
  std::vector<std::string> entry = Words(kSynchronetSocket);
  entry.insert(entry.end() - 1, {"--page-length", "window", "--charset", "auto"});
  BoardCall call("relay", entry, {"--startup-dir", "/srv/doors/tarnwick"}, /*own_caller=*/true);
  std::string list;
  std::vector<std::string> names;
  for (int i = 0; i < 120; ++i) {
    names.push_back("MODEM" + std::to_string(100 + i) + ".ZIP");
    list += names.back() + "  a modem tool, number " + std::to_string(i) + "\r\n";
  }
  call.AddBoard("Modem tools", "MODEMS.BBS", list);
  TempDir dir;
  Tmux tmux(dir, BoardCall::Telnet() + " 127.0.0.1 " + std::to_string(call.Port()), 80, 25);
  ASSERT_TRUE(WaitUntil([&] { return call.DoorPid() > 0; }, 15));
  ASSERT_TRUE(tmux.WaitForScreen(" Your choice:")) << tmux.Capture();
  call.WaitUntilAsked();
  const std::string first_screen = tmux.Capture();
  EXPECT_EQ(first_screen.find("Escape character"), std::string::npos) << first_screen;
  EXPECT_EQ(first_screen.find("Connected to"), std::string::npos) << first_screen;
  EXPECT_EQ(first_screen.rfind(" Welcome, Ann, to ", 0), 0u) << first_screen;
  tmux.Keys("3");
  tmux.Keys("Enter", false);
  ASSERT_TRUE(tmux.WaitForScreen("Select search mode")) << tmux.Capture();
  call.WaitUntilAsked();
  tmux.Keys("k");
  ASSERT_TRUE(tmux.WaitForScreen("Key Word to search for:")) << tmux.Capture();
  call.WaitUntilAsked();
  tmux.Keys("modem");
  tmux.Keys("Enter", false);
  const std::vector<std::string> pages = tmux.CapturePages(
      [&] {
        call.WaitUntilAsked();
        return !::testing::Test::HasFatalFailure();
      },
      "End of search");
  ASSERT_FALSE(pages.empty());
  std::string box;
  for (int i = 0; i < 79; ++i) box += "\xe2\x95\x90";
  EXPECT_NE(pages.front().find(box), std::string::npos) << pages.front();
  EXPECT_EQ(pages.front().find("Your choice"), std::string::npos) << "not cleared:\n"
                                                                  << pages.front();
  for (const std::string& name : names) {
    bool seen = false;
    for (const std::string& page : pages) seen = seen || page.find(name) != std::string::npos;
    EXPECT_TRUE(seen) << name << " was never on the screen at a prompt";
  }
  // The page is the window's 25 rows less two: 24 lines a page, the prompt on the 25th row.
  EXPECT_GE(pages.size(), 5u);
  if (const char* show = getenv("TARNWICK_SHOW_SCREENS")) {
    if (*show) {
      std::printf("first screen:\n%s\nsecond page:\n%s\n", first_screen.c_str(),
                  pages.size() > 1 ? pages[1].c_str() : "");
    }
  }
  for (const char* key : {" ", "m", "0"}) {
    call.WaitUntilAsked();
    tmux.Keys(key);
  }
  tmux.Keys("Enter", false);
  EXPECT_EQ(call.DoorStatus(), 0);
  EXPECT_NE(call.Record().find(" charset=utf8 "), std::string::npos) << call.Record();
}

}  // namespace
}  // namespace tarnwick
