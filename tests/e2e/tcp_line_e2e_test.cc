// The real door on a tcp: line: it connects to a board that listens for it (as ENiGMA's socket
// doors wait on their port), carries the call, and names the address when nobody listens.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/door_process.h"
#include "e2e/input_wait_probe.h"
#include "fakes/door_files.h"
#include "fakes/loopback_socket.h"
#include "fakes/refused_port.h"
#include "fakes/temp_dir.h"

namespace tarnwick {
namespace {

// Reads from `fd` until `text` has come, or 10 s pass.
bool ReadUntil(int fd, const std::string& text, std::string& got) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    got.append(chunk, static_cast<size_t>(n));
  }
  return got.find(text) != std::string::npos;
}

// LISTPATH names C:\LISTS, which lies in this directory because the tests pass its path as
// TARNWICK_DRIVE_C.
void MakeDoor(const TempDir& dir) {
  dir.MakeFile("TARNWICK.CFG",
               "BBSNAME=Test Board\r\nLISTPATH=C:\\LISTS\r\nBOARDNAME=Utilities\r\n"
               "BOARDFILE=FILES.BBS\r\nBOARDPHONE=555-0101\r\n");
  DoorSysLines lines;
  lines.port = "COM1:";
  dir.MakeFile("DOOR.SYS", DoorSys(lines));
  dir.MakeDir("lists");
  dir.MakeFile("lists/FILES.BBS", "ZAPARC21.ZIP ZapArc v2.1\r\n");
}

TEST(TcpLineE2E, TheDoorConnectsBackAndTheCallRunsPlain) {
  TempDir dir;
  MakeDoor(dir);
  int port = 0;
  const int listener = LoopbackSocket(1, &port);
  ASSERT_GE(listener, 0);
  auto door = std::make_unique<ChildProcess>(
      std::vector<std::string>{TARNWICK_BIN, "--line", "tcp:127.0.0.1:" + std::to_string(port)},
      std::vector<std::string>{"TARNWICK_DRIVE_C=" + dir.path(), "WCPORTID=1", "WCIRQID=4",
                               "TARNWICK_CONSOLE=none"},
      dir.path(), dir.Host("door.out"));
  struct pollfd p = {listener, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1) << "the door never connected";
  const int board = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(board, 0);
  close(listener);
  // The door's end of the connection is its own socket, found among its descriptors.
  FileId line;
  for (int fd = 3; fd < 64 && !line.valid; ++fd) {
    char link[64] = {};
    const std::string path = "/proc/" + std::to_string(door->pid()) + "/fd/" + std::to_string(fd);
    if (readlink(path.c_str(), link, sizeof link - 1) > 0 &&
        std::string(link).rfind("socket:", 0) == 0) {
      line = FileIdOfProcessDescriptor(door->pid(), fd);
    }
  }
  ASSERT_TRUE(line.valid);
  auto answer = [&](const std::string& bytes) {
    ASSERT_TRUE(WaitUntilWaitingToRead(door->pid(), line, 10)) << "the door never waited";
    ASSERT_EQ(write(board, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  };
  std::string got;
  ASSERT_TRUE(ReadUntil(board, " Your choice: ", got)) << got;
  // A plain line: no telnet offer, the first screen first.
  EXPECT_EQ(got[0], '\f');
  EXPECT_EQ(got.find('\xff'), std::string::npos);
  answer("1\r");
  got.clear();
  ASSERT_TRUE(ReadUntil(board, " Your choice: ", got)) << got;
  answer("M");
  got.clear();
  ASSERT_TRUE(ReadUntil(board, " Your choice: ", got)) << got;
  answer("0\r");
  EXPECT_EQ(door->WaitExit(10), 0);
  close(board);
  const std::string out = ReadFile(dir.Host("door.out"));
  EXPECT_NE(out.find("ended=normal"), std::string::npos) << out;
}

TEST(TcpLineE2E, NobodyListeningIsALineWithoutCarrierNamedInTheLog) {
  TempDir dir;
  MakeDoor(dir);
  RefusedLoopbackPort nobody;
  ASSERT_GT(nobody.port(), 0);
  const std::string line = "tcp:127.0.0.1:" + std::to_string(nobody.port());
  ChildProcess door(
      {TARNWICK_BIN, "--line", line},
      {"TARNWICK_DRIVE_C=" + dir.path(), "WCPORTID=1", "WCIRQID=4", "TARNWICK_CONSOLE=none"},
      dir.path(), dir.Host("door.out"));
  EXPECT_EQ(door.WaitExit(10), 0);
  const std::string out = ReadFile(dir.Host("door.out"));
  EXPECT_NE(out.find("cannot connect to " + line + ": Connection refused"), std::string::npos)
      << out;
  EXPECT_NE(out.find("ended=carrier-lost"), std::string::npos) << out;
}

// A board whose listener never accepts (its backlog is full): the connection hangs in progress.
// Alt-H at the console ends the call at once, as the sysop's hang-up, rather than after the
// connection's 10 s; the time is printed and the bound asserted is generous.
TEST(TcpLineE2E, TheSysopsHangUpEndsAConnectionInProgress) {
  TempDir dir;
  MakeDoor(dir);
  int port = 0;
  const int listener = LoopbackSocket(0, &port);
  ASSERT_GE(listener, 0);
  // One connection fills a backlog of 0; every one after it waits for a SYN-ACK that never comes.
  const int filler = ConnectToLoopback(port);
  ASSERT_GE(filler, 0);
  dir.MakeFile("door.sh", "#!/bin/sh\nexec '" + std::string(TARNWICK_BIN) + "' --log '" +
                              dir.Host("door.log") + "'\n");
  chmod(dir.Host("door.sh").c_str(), 0755);
  DoorProcess::Options options{dir.path(),
                               {"TARNWICK_DRIVE_C=" + dir.path(), "WCPORTID=1", "WCIRQID=4",
                                "TARNWICK_COM1=tcp:127.0.0.1:" + std::to_string(port)},
                               /*console=*/true,
                               /*line=*/false};
  options.program = dir.Host("door.sh");
  DoorProcess door(options);
  ASSERT_TRUE(door.TypeAtConsole("\x1bh")) << "the door never read the console";
  const auto typed = std::chrono::steady_clock::now();
  ASSERT_EQ(door.WaitExit(30), 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - typed).count();
  std::printf("Alt-H to exit during a tcp: connection: %.3f s\n", seconds);
  EXPECT_LT(seconds, 8.0);
  const std::string log = ReadFile(dir.Host("door.log"));
  EXPECT_NE(log.find(" ended=carrier-lost cause=sysop "), std::string::npos) << log;
  EXPECT_NE(log.find("the sysop hung up during the connection"), std::string::npos) << log;
  close(filler);
  close(listener);
}

// The door's command line run where the name lookup meets a resolver that never answers, made
// for it alone: in user, mount and network namespaces of its own, /etc/resolv.conf names a
// nameserver on loopback, where socat takes the questions and answers none. Empty where such
// namespaces cannot be made here.
std::vector<std::string> WithDeafResolver(const TempDir& dir, std::vector<std::string> argv) {
  if (std::system("unshare -rmn true >/dev/null 2>&1") != 0) return {};
  dir.MakeFile("resolv.conf", "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n");
  const std::string script =
      "mount --bind '" + dir.Host("resolv.conf") +
      "' /etc/resolv.conf && ip link set lo up && "
      "{ timeout 60 socat -u UDP-RECV:53,bind=127.0.0.1 /dev/null & } && "
      "until ss -Huln | grep -q '127.0.0.1:53 '; do sleep 0.05; done && exec \"$@\"";
  std::vector<std::string> wrapped = {"unshare", "-rmn", "sh", "-c", script, "sh"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

// A tcp: line to a name the resolver never answers for: the whole connection gives up at its
// 10 s, and the board's SIGHUP ends it at once, not when the resolver would give up (9 s for
// one nameserver). Times are printed; the bounds asserted are generous.
TEST(TcpLineE2E, ALookupThatNeverAnswersEndsInTimeAndAtASignal) {
  for (const bool hang_up : {true, false}) {
    SCOPED_TRACE(hang_up ? "SIGHUP during the lookup" : "the lookup's time runs out");
    TempDir dir;
    MakeDoor(dir);
    const std::string line = "tcp:board.tarnwick.test:2323";
    const std::vector<std::string> argv =
        WithDeafResolver(dir, {TARNWICK_BIN, "--line", line, "--console", "none"});
    if (argv.empty()) GTEST_SKIP() << "no user, mount and network namespaces here (unshare -rmn)";
    const auto start = std::chrono::steady_clock::now();
    ChildProcess door(argv,
                      {"TARNWICK_DRIVE_C=" + dir.path(), "WCPORTID=1", "WCIRQID=4",
                       "PATH=/usr/sbin:/usr/bin:/sbin:/bin"},
                      dir.path(), dir.Host("door.out"));
    // The lookup runs in a child of the door.
    pid_t lookup = -1;
    for (int i = 0; i < 400 && lookup < 0; ++i) {
      lookup = FindDescendant(door.pid(), "tarnwick");
      if (lookup < 0) usleep(25000);
    }
    ASSERT_GT(lookup, 0) << ReadFile(dir.Host("door.out"));
    const pid_t socat = FindDescendant(door.pid(), "socat");
    auto signalled = std::chrono::steady_clock::now();
    if (hang_up) {
      usleep(300000);  // well into the lookup
      signalled = std::chrono::steady_clock::now();
      door.Signal(SIGHUP);
    }
    ASSERT_EQ(door.WaitExit(40), 0);
    const auto ended = std::chrono::steady_clock::now();
    if (socat > 0) kill(socat, SIGTERM);
    const std::string out = ReadFile(dir.Host("door.out"));
    if (hang_up) {
      const double seconds = std::chrono::duration<double>(ended - signalled).count();
      std::printf("SIGHUP to exit during a lookup that never answers: %.3f s\n", seconds);
      EXPECT_LT(seconds, 5.0);
      EXPECT_NE(out.find("cannot connect to " + line + ": a signal ended the name lookup"),
                std::string::npos)
          << out;
      EXPECT_NE(out.find("ended=carrier-lost cause=SIGHUP"), std::string::npos) << out;
    } else {
      const double seconds = std::chrono::duration<double>(ended - start).count();
      std::printf("a lookup that never answers, start to exit: %.3f s\n", seconds);
      EXPECT_GE(seconds, 9.5);
      EXPECT_LT(seconds, 25.0);
      EXPECT_NE(out.find("cannot connect to " + line + ": the name lookup took too long"),
                std::string::npos)
          << out;
    }
  }
}

}  // namespace
}  // namespace tarnwick
