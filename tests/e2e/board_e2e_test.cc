// The test plays a Linux board: it listens on 127.0.0.1, accepts a caller (a stock telnet
// client on a pty, or a raw socket client), writes a DOOR32.SYS naming the accepted socket,
// and starts the door with the socket inherited. Then the telnet cases, end to end.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e/board_process.h"
#include "e2e/child_process.h"
#include "e2e/input_wait_probe.h"
#include "e2e/pty_client.h"
#include "fakes/loopback_socket.h"
#include "fakes/ansi_colors.h"
#include "fakes/door_files.h"
#include "fakes/temp_dir.h"

namespace tarnwick {
namespace {

const std::string kSourceDir = TARNWICK_SOURCE_DIR;
// The descriptor the board leaves the caller's socket on.
constexpr int kDoorFd = 5;
const char kPagePrompt[] = " [C]ontinue, [S]top, [N]onstop: ";

class Listener {
 public:
  Listener() { fd_ = LoopbackSocket(4, &port_); }
  ~Listener() {
    if (fd_ >= 0) close(fd_);
  }
  int port() const { return port_; }
  int Accept() { return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

 private:
  int fd_ = -1;
  int port_ = -1;
};

// The board's side of one call: the node directory's DOOR32.SYS and the door on the socket.
class BoardCall {
 public:
  BoardCall(const TempDir& dir, int socket_fd, const std::string& name,
            const std::string& comm_type = "2", std::vector<std::string> env = {}) {
    line_ = FileIdOfDescriptor(socket_fd);
    dir.MakeDir("node1");
    Door32Lines drop;
    drop.comm_type = comm_type;
    drop.descriptor = std::to_string(kDoorFd);
    drop.speed = "38400";
    drop.board = "Harbour";
    drop.caller = name;
    drop.security = "50";
    drop.minutes = "30";
    drop.node = "1";
    dir.MakeFile("node1/DOOR32.SYS", Door32Sys(drop));
    BoardProcess::Options options;
    options.args = {"--dir", dir.Host("door"), dir.Host("node1/DOOR32.SYS")};
    options.env = std::move(env);
    options.env.push_back("TARNWICK_DRIVE_C=" + dir.Host("door"));
    options.dir = "/";
    options.stderr_path = dir.Host("door-stderr.txt");
    options.connection = socket_fd;
    options.inherit_as = kDoorFd;
    door_ = std::make_unique<BoardProcess>(options);
    close(socket_fd);  // the door holds the connection now
  }
  // Blocks until the door waits to read the caller's socket.
  void WaitUntilAsked() {
    EXPECT_TRUE(WaitUntilWaitingToRead(door_->pid(), line_, 15)) << "the door never asked";
  }
  BoardProcess& door() { return *door_; }

 private:
  FileId line_;
  std::unique_ptr<BoardProcess> door_;
};

// A door directory with the demo's configuration and lists (drive C: is this directory).
void MakeDoorDirectory(const TempDir& dir) {
  dir.MakeDir("door/LISTS");
  dir.MakeFile("door/TARNWICK.CFG", ReadFile(kSourceDir + "/demo/TARNWICK.CFG"));
  for (const char* list : {"UTILS.BBS", "FILES02.BBS"}) {
    dir.MakeFile(std::string("door/LISTS/") + list, ReadFile(kSourceDir + "/demo/lists/" + list));
  }
}

std::string TelnetClient() {
  std::string path = FindInPath("inetutils-telnet", "/usr/bin:/bin");
  if (path.empty()) path = FindInPath("telnet", "/usr/bin:/bin");
  return path;
}

TEST(BoardE2E, AStockTelnetClientsWholeCallThenADroppedCallEndsTheDoorAtOnce) {
  const std::string telnet = TelnetClient();
  ASSERT_FALSE(telnet.empty()) << "no telnet client: tools/deps.sh installs inetutils-telnet";
  TempDir dir;
  MakeDoorDirectory(dir);
  Listener board;
  ASSERT_GT(board.port(), 0);

  {
    PtyClient caller({telnet, "127.0.0.1", std::to_string(board.port())});
    const int socket_fd = board.Accept();
    ASSERT_GE(socket_fd, 0);
    // This board hands over the client's socket without negotiating, so its door entry makes
    // the door the telnet server (--telnet), which offers character mode and one echo.
    BoardCall call(dir, socket_fd, "Ann Smith", "2", {"TARNWICK_TELNET=1"});
    auto answer = [&](const std::string& prompt, const std::string& keys) {
      ASSERT_TRUE(caller.WaitFor(prompt, 15));
      call.WaitUntilAsked();
      caller.Mark();
      caller.Type(keys);
    };
    answer(" Your choice: ", "1\r");
    EXPECT_NE(caller.shown().find(" Welcome, Ann, to "), std::string::npos) << caller.Report();
    EXPECT_NE(caller.shown().find("Utilities and Archivers"), std::string::npos);
    answer(" Your choice: ", "f");
    answer(" enter the PARTIAL FILENAME to search for: ", "zaparc21.zip\r");
    // One echo: the door's, not the client's as well.
    EXPECT_TRUE(caller.WaitFor("ZAPARC21.ZIP ZapArc v2.1", 10));
    EXPECT_EQ(caller.shown().find("zaparc21.zipzaparc21.zip"), std::string::npos);
    answer("End of search - [SPACE BAR] for menu", " ");
    answer(" Your choice: ", "k");
    answer(" Enter Key Word to search for: ", "zip\r");
    answer(kPagePrompt, "c");
    answer(kPagePrompt, "s");
    answer("End of search - [SPACE BAR] for menu", " ");
    answer(" Your choice: ", "m");
    answer(" Your choice: ", "0\r");
    EXPECT_TRUE(caller.WaitFor("  Returning to main menu.", 10));
    EXPECT_EQ(call.door().WaitExit(10), 0);
    EXPECT_TRUE(caller.WaitFor("Connection closed by foreign host.", 10));
    EXPECT_EQ(caller.WaitExit(10), 0);
    // The stock client's screen never shows a stray negotiation byte.
    EXPECT_EQ(caller.shown().find('\xff'), std::string::npos);
  }

  // A raw client drops the connection in the middle of a nonstop listing.
  LoopbackClient caller;
  ASSERT_TRUE(caller.Connect(board.port(), 10));
  const int socket_fd = board.Accept();
  ASSERT_GE(socket_fd, 0);
  BoardCall call(dir, socket_fd, "Bob Jones");
  auto answer = [&](const std::string& prompt, const std::string& keys) {
    ASSERT_TRUE(caller.WaitFor(prompt, 15));
    call.WaitUntilAsked();
    caller.Mark();
    caller.Send(keys);
  };
  answer(" Your choice: ", "5\r");
  answer(" Your choice: ", "k");
  answer(" Enter Key Word to search for: ", "e\r");
  answer(kPagePrompt, "n");
  ASSERT_TRUE(caller.WaitFor("\r\n", 10));
  const auto dropped = std::chrono::steady_clock::now();
  caller.Close();
  EXPECT_EQ(call.door().WaitExit(10), 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - dropped).count();
  EXPECT_LT(seconds, 1.0);
  const std::string err = ReadFile(dir.Host("door-stderr.txt"));
  EXPECT_NE(err.find("call caller=\"Ann Smith\" ended=normal"), std::string::npos) << err;
  EXPECT_NE(err.find("call caller=\"Bob Jones\" ended=carrier-lost"), std::string::npos) << err;
}

// Telnet through the real door on a DOOR32.SYS telnet socket: a raw client speaks the
// protocol byte by byte. Each step waits for its prompt and for the door to wait, then sends
// its chunks, waiting again between them, so a split sequence really arrives split.
TEST(BoardE2E, TelnetCasesThroughTheDoor) {
  struct Step {
    std::string prompt;
    std::vector<std::string> chunks;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string want_after;  // the last step's answer contains this
    std::vector<std::string> want_anywhere;
  };
  const std::string iac = "\xff";
  const std::string naws = iac + "\xfa\x1f" + std::string("\x00\x50\x00\x18", 4) + iac + "\xf0";
  const Step to_utils = {" Your choice: ", {"2\r"}};
  const Step to_odd = {" Your choice: ", {"1\r"}};
  const Step file_name = {" Your choice: ", {"f"}};
  const Step key_word = {" Your choice: ", {"k"}};
  const char* kFileQuery = " enter the PARTIAL FILENAME to search for: ";
  const char* kKeyQuery = " Enter Key Word to search for: ";
  const std::string found = "ZAPARC21.ZIP ZapArc v2.1";
  // The query the search ran with: nothing of the negotiation got into it.
  const std::string kSearchedFor = " Searching for: " + kWhite + "ZAPARC21\r\n";
  const Case cases[] = {
      {"negotiation at start",
       {{"",
         {iac + "\xfd\x01" + iac + "\xfd\x03" + iac + "\xfb\x1f" + iac + "\xfb\x18" + iac +
          std::string("\xfd\x00", 2)}},
        to_utils},
       " Select search mode:",
       // No offer of the door's own (the board negotiated): each request answered, ECHO,
       // SGA, NAWS and BINARY agreed, TTYPE refused.
       {"\xff\xfb\x01\xff\xfb\x03\xff\xfd\x1f\xff\xfe\x18" + std::string("\xff\xfb\x00", 3)}},
      {"mid-query NAWS",
       {to_utils, file_name, {kFileQuery, {"zap", naws, "arc21.zip\r"}}},
       found,
       {kSearchedFor}},
      {"split IAC",
       {to_utils,
        file_name,
        {kFileQuery,
         {"zap", iac, "\xfb",
          "\x1f"
          "arc21.zip\r"}}},
       found,
       {"\xff\xfd\x1f", kSearchedFor}},
      {"FFh in a list line",
       {to_odd, key_word, {kKeyQuery, {"mark\r"}}},
       "\xff\xffMARK.ZIP  a name that begins with FFh",
       {}},
      {"FFh in a query",
       {to_odd, key_word, {kKeyQuery, {iac + iac + "mark\r"}}},
       "\xff\xffMARK.ZIP  a name that begins with FFh",
       {}},
      {"CR NUL",
       {to_utils,
        file_name,
        {kFileQuery, {std::string("zaparc21.zip\r\0", 14)}},
        {"End of search - [SPACE BAR] for menu", {" "}}},
       " Select search mode:",
       {found}},
      {"CR LF",
       {to_utils,
        file_name,
        {kFileQuery, {"zaparc21.zip\r\n"}},
        {"End of search - [SPACE BAR] for menu", {" "}}},
       " Select search mode:",
       {found}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.MakeDir("door/LISTS");
    dir.MakeFile("door/TARNWICK.CFG",
                 "BBSNAME=Test BBS\r\nLISTPATH=C:\\LISTS\r\n"
                 "BOARDNAME=Odd Bytes\r\nBOARDFILE=ODD.BBS\r\n"
                 "BOARDNAME=Utilities\r\nBOARDFILE=UTILS.BBS\r\n");
    dir.MakeFile("door/LISTS/ODD.BBS",
                 "PLAIN.ZIP   a plain line\r\n\xffMARK.ZIP  a name that begins with FFh\r\n");
    dir.MakeFile("door/LISTS/UTILS.BBS", ReadFile(kSourceDir + "/demo/lists/UTILS.BBS"));
    Listener board;
    ASSERT_GT(board.port(), 0);
    LoopbackClient caller;
    ASSERT_TRUE(caller.Connect(board.port(), 10));
    const int socket_fd = board.Accept();
    ASSERT_GE(socket_fd, 0);
    BoardCall call(dir, socket_fd, "Tel Net");
    for (const Step& step : c.steps) {
      if (!step.prompt.empty()) {
        ASSERT_TRUE(caller.WaitFor(step.prompt, 15));
      }
      caller.Mark();
      for (const std::string& chunk : step.chunks) {
        if (!step.prompt.empty()) call.WaitUntilAsked();
        caller.Send(chunk);
      }
    }
    EXPECT_TRUE(caller.WaitFor(c.want_after, 10));
    for (const std::string& want : c.want_anywhere) {
      EXPECT_NE(caller.received().find(want), std::string::npos) << caller.Report();
    }
    caller.Close();
    EXPECT_EQ(call.door().WaitExit(10), 0);
  }
}

// The drop file's line stands in for variables the board did not set; one it did set wins.
TEST(BoardE2E, VariablesTheBoardSetsWinOverTheDoor32Line) {
  struct Case {
    const char* name;
    std::string comm_type;
    std::vector<std::string> env;
    bool want_offer;  // the call opens with the telnet server's offer, IAC WILL ECHO first
  };
  const Case cases[] = {
      {"telnet comm type: the door only answers", "2", {}, false},
      {"serial comm type", "1", {}, false},
      {"TARNWICK_TELNET=0 set by the board", "2", {"TARNWICK_TELNET=0"}, false},
      {"TARNWICK_TELNET=1 set by the board", "1", {"TARNWICK_TELNET=1"}, true},
      {"TARNWICK_TELNET=1 on a telnet comm type", "2", {"TARNWICK_TELNET=1"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MakeDoorDirectory(dir);
    Listener board;
    ASSERT_GT(board.port(), 0);
    LoopbackClient caller;
    ASSERT_TRUE(caller.Connect(board.port(), 10));
    const int socket_fd = board.Accept();
    ASSERT_GE(socket_fd, 0);
    BoardCall call(dir, socket_fd, "Ann Smith", c.comm_type, c.env);
    ASSERT_TRUE(caller.WaitFor(" Your choice: ", 15));
    EXPECT_EQ(caller.received().rfind("\xff\xfb\x01\xff\xfb\x03", 0) == 0, c.want_offer);
    EXPECT_EQ(caller.received().find("Environment variable"), std::string::npos);
    caller.Close();
    EXPECT_EQ(call.door().WaitExit(10), 0);
  }

  // A port the board names itself is used instead of the descriptor.
  TempDir dir;
  MakeDoorDirectory(dir);
  Listener board;
  LoopbackClient caller;
  ASSERT_TRUE(caller.Connect(board.port(), 10));
  const int socket_fd = board.Accept();
  BoardCall call(dir, socket_fd, "Ann Smith", "2", {"TARNWICK_COM1=" + dir.Host("ttyNone")});
  EXPECT_EQ(call.door().WaitExit(10), 0);
  EXPECT_TRUE(caller.WaitClosed(10));
  EXPECT_TRUE(SameStream(caller.received(), ""));
  const std::string err = ReadFile(dir.Host("door-stderr.txt"));
  EXPECT_NE(err.find("cannot open " + dir.Host("ttyNone") + ": missing"), std::string::npos) << err;
}

}  // namespace
}  // namespace tarnwick
