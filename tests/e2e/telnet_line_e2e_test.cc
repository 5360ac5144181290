// The real door on an inherited socket speaking telnet (TARNWICK_COM1=fd:N, TARNWICK_TELNET=1),
// with a raw client that answers no negotiation: the exact bytes the caller receives.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "e2e/child_process.h"
#include "e2e/input_wait_probe.h"
#include "fakes/ansi_colors.h"
#include "fakes/door_files.h"
#include "fakes/temp_dir.h"

namespace tarnwick {
namespace {

const std::string kIac = "\xff";

// Reads what the door sends on the caller's end of the socket.
class RawClient {
 public:
  explicit RawClient(int fd) : fd_(fd) {}

  // Waits until the bytes received contain `text` `count` times.
  bool WaitFor(const std::string& text, int count = 1, int timeout_ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Count(text) < count && std::chrono::steady_clock::now() < deadline) {
      struct pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char chunk[4096];
      ssize_t got = read(fd_, chunk, sizeof chunk);
      if (got <= 0) break;
      received_.append(chunk, static_cast<size_t>(got));
    }
    return Count(text) >= count;
  }
  const std::string& received() const { return received_; }

 private:
  int Count(const std::string& text) const {
    int count = 0;
    for (size_t at = received_.find(text); at != std::string::npos;
         at = received_.find(text, at + text.size())) {
      ++count;
    }
    return count;
  }

  int fd_;
  std::string received_;
};

TEST(TelnetLineE2E, RawClientGetsTheOfferAndEveryFFhDoubled) {
  TempDir dir;
  dir.MakeFile("TARNWICK.CFG",
               "BBSNAME=Test Board\r\nLISTPATH=C:\\LISTS\r\nBOARDNAME=Utilities\r\n"
               "BOARDFILE=FILES.BBS\r\nBOARDPHONE=555-0101\r\n");
  DoorSysLines lines;
  lines.port = "COM1:";
  dir.MakeFile("DOOR.SYS", DoorSys(lines));
  dir.MakeDir("lists");
  // A list line that holds the byte FFh, which the client must receive doubled.
  const std::string found = "READ\xffME.TXT  notes with a \xff in them";
  dir.MakeFile("lists/FILES.BBS", "OTHER.ZIP    nothing to see\r\n" + found + "\r\n");

  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const int door_end = pair[0];  // inherited by the door
  const int caller_end = pair[1];
  ASSERT_EQ(fcntl(caller_end, F_SETFD, FD_CLOEXEC), 0);
  const FileId line = FileIdOfDescriptor(door_end);
  auto child = std::make_unique<ChildProcess>(
      std::vector<std::string>{TARNWICK_BIN},
      std::vector<std::string>{"TARNWICK_DRIVE_C=" + dir.path(), "WCPORTID=1", "WCIRQID=4",
                               "TARNWICK_COM1=fd:" + std::to_string(door_end), "TARNWICK_TELNET=1",
                               "TARNWICK_CONSOLE=none"},
      dir.path(), dir.Host("door.out"));
  RawClient client(caller_end);
  // Answers a prompt once the door waits for it and has read everything sent before.
  auto answer = [&](const std::string& bytes) {
    auto nothing_unread = [door_end] {
      int unread = 0;
      return ioctl(door_end, FIONREAD, &unread) == 0 && unread == 0;
    };
    ASSERT_TRUE(WaitUntilWaitingToRead(child->pid(), line, 10, nothing_unread))
        << "the door never waited for the caller; not sent: " << bytes;
    ASSERT_EQ(write(caller_end, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  };

  ASSERT_TRUE(client.WaitFor(" Your choice: "));
  // The offer comes first, before the door's first screen (a form feed): WILL ECHO, WILL SGA,
  // WILL BINARY, DO BINARY, DO NAWS.
  const std::string offer = kIac + "\xfb\x01" + kIac + "\xfb\x03" + kIac +
                            std::string("\xfb\0", 2) + kIac + std::string("\xfd\0", 2) + kIac +
                            "\xfd\x1f";
  EXPECT_EQ(client.received().substr(0, offer.size() + 1), offer + "\f");
  answer("1\r\n");
  ASSERT_TRUE(client.WaitFor(" Your choice: ", 2));
  answer("F");
  ASSERT_TRUE(client.WaitFor("to search for: "));
  // The query holds FFh (sent doubled), a window-size report in the middle and a CR NUL end.
  answer("read" + kIac + kIac + "m" + kIac + "\xfa\x1f" + std::string("\0\x50\0\x18", 4) + kIac +
         "\xf0" + "e" + std::string("\r\0", 2));
  ASSERT_TRUE(client.WaitFor("[SPACE BAR] for menu"));
  const std::string& got = client.received();

  // Every character typed came back once, FFh doubled; the line found is shown as it is in
  // the list, its FFh bytes doubled.
  EXPECT_NE(got.find("to search for: read" + kIac + kIac + "me\r\n"), std::string::npos);
  EXPECT_NE(got.find("READ" + kIac + kIac + "ME"), std::string::npos);  // the query shown
  EXPECT_NE(got.find(kCyan + "READ\xff\xffME.TXT  notes with a \xff\xff in them\r\n"),
            std::string::npos);
  EXPECT_EQ(got.find("OTHER.ZIP"), std::string::npos);
  // Apart from the offer, the door sent no telnet command: every FFh comes in a pair.
  for (size_t at = offer.size(); at < got.size(); ++at) {
    if (got[at] != kIac[0]) continue;
    ASSERT_LT(at + 1, got.size());
    EXPECT_EQ(got[at + 1], kIac[0]) << "a lone FFh at byte " << at;
    ++at;
  }

  answer(" ");
  ASSERT_TRUE(client.WaitFor(" Your choice: ", 3));
  answer("M");
  ASSERT_TRUE(client.WaitFor(" Your choice: ", 4));
  answer("0\r");
  EXPECT_EQ(child->WaitExit(10), 0);
  close(door_end);
  close(caller_end);
}

}  // namespace
}  // namespace tarnwick
