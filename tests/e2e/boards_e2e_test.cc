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
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "e2e/board_process.h"
#include "e2e/child_process.h"
#include "e2e/input_wait_probe.h"
#include "e2e/pty_client.h"
#include "e2e/vt_screen.h"
#include "fakes/temp_dir.h"

namespace tarnwick {
namespace {

const std::string kSourceDir = TARNWICK_SOURCE_DIR;
const char kTimestamp[] = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ";
const char kPagePrompt[] = " [C]ontinue, [S]top, [N]onstop: ";

// The door entries exactly as docs/sysop-guide.md gives them.
const char kSynchronetSocket[] =
    "/usr/local/bin/tarnwick --no-telnet --no-transcript --console none --drive C=/srv/bbs "
    "--dir /srv/doors/tarnwick --node %# --log /srv/doors/tarnwick/tarnwick.log %nDOOR32.SYS";
const char kSynchronetStdio[] =
    "/usr/local/bin/tarnwick --stdio --no-transcript --console none --drive C=/srv/bbs "
    "--dir /srv/doors/tarnwick --node %# --log /srv/doors/tarnwick/tarnwick.log %nDOOR32.SYS";
const char kEnigmaStdioArgs[] =
    "args: [\"--stdio\", \"--drive\", \"C=/srv/bbs\", \"--dir\", \"/srv/doors/tarnwick\", "
    "\"--node\", \"{node}\", \"--log\", \"/srv/doors/tarnwick/tarnwick.log\", "
    "\"{dropFilePath}\"]";
const char kEnigmaSocketArgs[] =
    "args: [\"--line\", \"tcp:127.0.0.1:{srvPort}\", \"--drive\", \"C=/srv/bbs\", \"--dir\", "
    "\"/srv/doors/tarnwick\", \"--node\", \"{node}\", \"--log\", "
    "\"/srv/doors/tarnwick/tarnwick.log\", \"{dropFilePath}\"]";
const char kRawSocketDoor[] =
    "/usr/local/bin/tarnwick --console none --drive C=/srv/bbs --dir /srv/doors/tarnwick "
    "--node 1 --log /srv/doors/tarnwick/tarnwick.log /srv/bbs/node1/DOOR32.SYS";

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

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

// Bytes as C would write them, for the notes and failure messages.
std::string Escaped(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == '\\') {
      text += "\\\\";
    } else if (c >= 32 && c < 127) {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      text += hex;
    }
  }
  return text;
}

std::string TelnetClient() {
  std::string path = FindInPath("inetutils-telnet", "/usr/bin:/bin");
  if (path.empty()) path = FindInPath("telnet", "/usr/bin:/bin");
  return path;
}

// What the telnet client showed of the board: its own lines before ("Trying ...", "Connected
// to ...", "Escape character is ...") are cut off.
std::string FromTheBoard(const std::string& shown) {
  const std::string banner_end = "Escape character is '^]'.\r\n";
  const size_t at = shown.find(banner_end);
  return at == std::string::npos ? shown : shown.substr(at + banner_end.size());
}

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The first socket among a process's descriptors 3 and up, or its standard input.
FileId DoorLine(pid_t pid, int fd_hint) {
  if (fd_hint >= 0) return FileIdOfProcessDescriptor(pid, fd_hint);
  for (int fd = 3; fd < 64; ++fd) {
    char link[256];
    const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
    if (n > 0 && std::string(link, static_cast<size_t>(n)).rfind("socket:", 0) == 0) {
      return FileIdOfProcessDescriptor(pid, fd);
    }
  }
  return FileId{};
}

// One call through the test board: the door directory /srv/doors/tarnwick and the board's
// directory /srv/bbs of the guide are made in a temporary directory, with two boards: 1 the
// demo's utilities, 2 a list with a line that begins with FFh.
class BoardCall {
 public:
  BoardCall(const std::string& mode, std::vector<std::string> entry,
            std::vector<std::string> board_options = {}) {
    dir_.MakeDir("doors");
    dir_.MakeDir("doors/tarnwick");
    dir_.MakeDir("bbs");
    dir_.MakeDir("bbs/LISTS");
    dir_.MakeDir("bbs/node1");
    dir_.MakeFile("doors/tarnwick/TARNWICK.CFG",
                  "BBSNAME=Test BBS\r\nLISTPATH=C:\\LISTS\r\n"
                  "BOARDNAME=Utilities\r\nBOARDFILE=UTILS.BBS\r\n"
                  "BOARDNAME=Odd Bytes\r\nBOARDFILE=ODD.BBS\r\n");
    dir_.MakeFile("bbs/LISTS/UTILS.BBS", ReadFile(kSourceDir + "/demo/lists/UTILS.BBS"));
    dir_.MakeFile("bbs/LISTS/ODD.BBS",
                  "PLAIN.ZIP   a plain line\r\n\xffMARK.ZIP  a name that begins with FFh\r\n");
    std::vector<std::string> argv = {TARNWICK_TEST_BOARD, mode, dir_.Host("bbs/node1")};
    argv.insert(argv.end(), board_options.begin(), board_options.end());
    argv.push_back("--");
    for (const std::string& word : entry) argv.push_back(Local(word));
    board_ = std::make_unique<ChildProcess>(argv, std::vector<std::string>{"PATH=/usr/bin:/bin"},
                                            dir_.path(), dir_.Host("board-output.txt"));
    const std::string port_file = dir_.Host("bbs/node1/port");
    EXPECT_TRUE(WaitUntil([&] { return !ReadFile(port_file).empty(); }, 10));
    const std::string telnet = TelnetClient();
    EXPECT_FALSE(telnet.empty()) << "no telnet client: tools/deps.sh installs inetutils-telnet";
    const std::string port = std::to_string(std::atoi(ReadFile(port_file).c_str()));
    caller_ = std::make_unique<PtyClient>(std::vector<std::string>{telnet, "127.0.0.1", port});
    EXPECT_TRUE(WaitUntil([&] { return DoorPid() > 0; }, 15)) << ReadFile(Node("board.log"));
    line_fd_ = mode == "stdio" ? 0 : mode == "connect-back" ? -1 : 5;
  }

  // A path of the guide's in this test's directory, the program the built door.
  std::string Local(std::string word) const {
    word = ReplaceAll(word, "/usr/local/bin/tarnwick", TARNWICK_BIN);
    word = ReplaceAll(word, "/srv/doors/tarnwick", dir_.Host("doors/tarnwick"));
    return ReplaceAll(word, "/srv/bbs", dir_.Host("bbs"));
  }
  std::string Node(const std::string& name) const { return dir_.Host("bbs/node1/" + name); }

  // The door's process, once it runs the door (not the `env -i` before it).
  pid_t DoorPid() const {
    const pid_t pid = std::atoi(ReadFile(Node("door.pid")).c_str());
    if (pid <= 0) return -1;
    return ReadFile("/proc/" + std::to_string(pid) + "/comm") == "tarnwick\n" ? pid : -1;
  }

  // Waits for `prompt` (since the last answer), then until the door waits to read, then types.
  void Answer(const std::string& prompt, const std::string& keys) {
    ASSERT_TRUE(caller_->WaitFor(prompt, 15)) << Escaped(caller_->shown());
    WaitUntilAsked();
    caller_->Mark();
    caller_->Type(keys);
  }
  void WaitUntilAsked() {
    const pid_t pid = DoorPid();
    FileId line;
    ASSERT_TRUE(WaitUntil(
        [&] {
          line = DoorLine(pid, line_fd_);
          return line.valid;
        },
        10));
    ASSERT_TRUE(WaitUntilWaitingToRead(pid, line, 15)) << "the door never asked";
  }

  // The call from the board menu: a file-name search on board 1, back to the board menu, leave.
  void SearchAndLeave() {
    Answer(" Your choice: ", "1\r");
    Answer(" Your choice: ", "f");
    Answer(" enter the PARTIAL FILENAME to search for: ", "zaparc21.zip\r");
    Answer("End of search - [SPACE BAR] for menu", " ");
    Answer(" Your choice: ", "m");
    Answer(" Your choice: ", "0\r");
    EXPECT_TRUE(caller_->WaitFor("  Returning to main menu.", 10)) << Escaped(caller_->shown());
  }

  // Waits for the door's end through the board; the status the board saw.
  int DoorStatus() {
    EXPECT_TRUE(WaitUntil([&] { return !ReadFile(Node("door.status")).empty(); }, 15))
        << ReadFile(Node("board.log"));
    return std::atoi(ReadFile(Node("door.status")).c_str());
  }
  // The call's record in the door's log.
  std::string Record() {
    EXPECT_TRUE(WaitUntil([&] { return Count(Log(), " call caller=") >= 1; }, 10)) << Log();
    const std::string log = Log();
    const size_t at = log.rfind(" call caller=");
    const size_t start = log.rfind('\n', at);
    return log.substr(start == std::string::npos ? 0 : start + 1, log.find('\n', at) - start);
  }
  std::string Log() const { return ReadFile(dir_.Host("doors/tarnwick/tarnwick.log")); }
  std::string DoorSent() const { return ReadFile(Node("door-sent.bin")); }

  PtyClient& caller() { return *caller_; }
  ChildProcess& board() { return *board_; }

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> board_;
  std::unique_ptr<PtyClient> caller_;
  int line_fd_ = -1;
};

// What the notes show of each board: the caller's first 200 bytes and the record.
void Show(const char* board, BoardCall& call) {
  std::printf("[%s] first 200 bytes the caller received: %s\n[%s] record: %s", board,
              Escaped(FromTheBoard(call.caller().shown()).substr(0, 200)).c_str(), board,
              call.Record().c_str());
}

TEST(BoardsE2E, TheGuideShowsTheDoorEntriesTheseTestsRun) {
  const std::string guide = ReadFile(kSourceDir + "/docs/sysop-guide.md");
  ASSERT_FALSE(guide.empty());
  for (const char* entry :
       {kSynchronetSocket, kSynchronetStdio, kEnigmaStdioArgs, kEnigmaSocketArgs, kRawSocketDoor}) {
    EXPECT_NE(guide.find(entry), std::string::npos) << entry;
  }
}

// Synchronet's and ENiGMA's standard I/O doors: the caller's socket on the door's standard
// input and output, and a drop file that says the call is local (comm type 0, descriptor -1, or
// COM0:). --stdio makes it a remote call all the same.
TEST(BoardsE2E, AStdioBoardsCallIsAWholeRemoteCall) {
  struct Case {
    const char* name;
    std::vector<std::string> entry;
    std::vector<std::string> board_options;
  };
  const Case cases[] = {
      {"Synchronet, DOOR32.SYS", Words(kSynchronetStdio), {}},
      {"Synchronet, DOOR.SYS",
       Words(ReplaceAll(kSynchronetStdio, "DOOR32.SYS", "DOOR.SYS")),
       {"--drop", "doorsys"}},
      {"ENiGMA io: stdio", EnigmaCommand(kEnigmaStdioArgs), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardCall call("stdio", c.entry, c.board_options);
    call.SearchAndLeave();
    EXPECT_EQ(call.DoorStatus(), 0);
    const std::string shown = call.caller().shown();
    EXPECT_NE(shown.find(" Welcome, Ann, to "), std::string::npos) << Escaped(shown);
    EXPECT_NE(shown.find("ZAPARC21.ZIP ZapArc v2.1"), std::string::npos);
    EXPECT_EQ(shown.find("zaparc21.zipzaparc21.zip"), std::string::npos) << "one echo";
    EXPECT_TRUE(std::regex_match(
        call.Record(),
        std::regex(std::string(kTimestamp) + " node=1 pid=\\d+ call caller=\"Ann Smith\" "
                                             "ended=normal searches=1 charset=cp437 "
                                             "length=0:00:\\d\\d\n")))
        << call.Record();
    Show(c.name, call);
  }
}

// Synchronet relays its socket door's connection and speaks telnet to the caller itself; the
// guide's entry says --no-telnet. The caller's screen shows the first screen with no stray
// character, an FFh in a list line arrives as one FFh, and a CR NUL the board passes on after
// a query leaves the next page prompt waiting for a key of its own.
TEST(BoardsE2E, ARelayBoardsCallerSeesNoStrayByte) {
  BoardCall call("relay", Words(kSynchronetSocket));
  call.Answer(" Your choice: ", "2\r");
  // The first screen, as the caller's terminal shows it: nothing before the greeting.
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
  Show("relay", call);
}

// The stock client ends a query with CR NUL, and the relaying board passes both on: the NUL is
// no key, so the page prompt after the query waits for the caller's own.
TEST(BoardsE2E, ARelayedCrNulLeavesTheNextPagePromptWaiting) {
  BoardCall call("relay", Words(kSynchronetSocket));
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
    std::vector<std::string> entry;
    const char* want;
  };
  const Case cases[] = {
      {"stdio", Words(kSynchronetStdio), " ended=carrier-lost cause=hang-up searches=0 "},
      {"relay", Words(kSynchronetSocket), " ended=carrier-lost cause=SIGHUP searches=0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    BoardCall call(c.mode, c.entry);
    call.Answer(" Your choice: ", "1\r");
    ASSERT_TRUE(call.caller().WaitFor(" Your choice: ", 15));
    call.WaitUntilAsked();
    kill(call.caller().pid(), SIGKILL);
    EXPECT_EQ(call.DoorStatus(), 0);
    EXPECT_NE(call.Record().find(c.want), std::string::npos) << call.Record();
  }
}

// ENiGMA's io: socket: a DOOR32.SYS with descriptor -1, and the door connects to the board.
TEST(BoardsE2E, AConnectBackBoardsCallIsWholeWithNoStrayByte) {
  BoardCall call("connect-back", EnigmaCommand(kEnigmaSocketArgs));
  call.SearchAndLeave();
  EXPECT_EQ(call.DoorStatus(), 0);
  EXPECT_EQ(call.DoorSent().rfind("\f", 0), 0u) << Escaped(call.DoorSent().substr(0, 40));
  EXPECT_EQ(call.DoorSent().find('\xff'), std::string::npos);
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

}  // namespace
}  // namespace tarnwick
