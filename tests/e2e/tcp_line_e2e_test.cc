// The real door on a tcp: line: it connects to a board that listens for it (as ENiGMA's socket
// doors wait on their port), carries the call, and names the address when nobody listens.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "e2e/child_process.h"
#include "e2e/door_process.h"
#include "e2e/input_wait_probe.h"
#include "fakes/door_files.h"
#include "fakes/temp_dir.h"

namespace tarnwick {
namespace {

// A listening socket on a free loopback port.
int ListenOnLoopback(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(fd, 1) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

// Reads from `fd` until `text` has come, or 10 s pass.
bool ReadUntil(int fd, const std::string& text, std::string& got) {
  for (int waited = 0; got.find(text) == std::string::npos && waited < 10000; waited += 50) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    got.append(chunk, static_cast<size_t>(n));
  }
  return got.find(text) != std::string::npos;
}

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
  const int listener = ListenOnLoopback(&port);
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
  int port = 0;
  const int listener = ListenOnLoopback(&port);
  ASSERT_GE(listener, 0);
  close(listener);  // refused from now on
  const std::string line = "tcp:127.0.0.1:" + std::to_string(port);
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
  const int listener = ListenOnLoopback(&port);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(listen(listener, 0), 0);
  // One connection fills a backlog of 0; every one after it waits for a SYN-ACK that never comes.
  const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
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

}  // namespace
}  // namespace tarnwick
