// The tcp:HOST:PORT line on real loopback sockets: the door connects to a board that listens.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fakes/refused_port.h"
#include "line/line_reading.h"
#include "line/posix_serial_kit.h"

namespace tarnwick {
namespace {

// A board's listening socket on a free loopback port (IPv4, or IPv6 with `v6`).
class Board {
 public:
  explicit Board(bool v6 = false) {
    fd_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    struct sockaddr_storage address {};
    socklen_t length;
    if (v6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
      in6->sin6_family = AF_INET6;
      in6->sin6_addr = in6addr_loopback;
      length = sizeof *in6;
    } else {
      auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
      in4->sin_family = AF_INET;
      in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *in4;
    }
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      close(fd_);
      fd_ = -1;
      return;
    }
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  }
  ~Board() {
    if (fd_ >= 0) close(fd_);
  }
  int port() const { return port_; }
  int Accept() { return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class TcpLineTest : public ::testing::Test {
 protected:
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }
  void TearDown() override {
    if (board_end_ >= 0) close(board_end_);
  }
  void Open(const std::string& line, const char* telnet = nullptr) {
    env_ = {{"TARNWICK_COM1", line}};
    if (telnet) env_["TARNWICK_TELNET"] = telnet;
    kit_ = std::make_unique<PosixSerialKit>([this](const char* name) -> const char* {
      auto it = env_.find(name);
      return it == env_.end() ? nullptr : it->second.c_str();
    });
    irq_ = 4;
    kit_->SerialOpen(1, irq_, 8, 0, 0, 0, 0, 1);
  }

  std::map<std::string, std::string> env_;
  std::unique_ptr<PosixSerialKit> kit_;
  int16_t irq_ = 0;
  int board_end_ = -1;
};

TEST_F(TcpLineTest, TheDoorConnectsToTheBoardAndCarriesTheCallersBytes) {
  const std::string offer("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00\xff\xfd\x1f", 15);
  struct Case {
    const char* telnet;
    std::string want_first;  // what the board reads before the door's text
    std::string want_data;   // of "a\xff\xff\r" and then "\0b"
  } cases[] = {
      {nullptr, "", "a\xff\xff\rb"},   // plain, the NUL after the CR dropped across reads
      {"answer", "", "a\xff\xff\rb"},  // a DOOR32.SYS telnet line's value: plain on tcp:
      {"0", "", "a\xff\xff\rb"},
      {"1", offer, "a\xff\rb"},  // the door as the telnet server
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.telnet ? c.telnet : "unset");
    Board board;
    ASSERT_GT(board.port(), 0);
    Open("tcp:127.0.0.1:" + std::to_string(board.port()), c.telnet);
    EXPECT_EQ(irq_, 0x1954);
    EXPECT_EQ(kit_->SetupNote(), "");
    board_end_ = board.Accept();
    ASSERT_GE(board_end_, 0);
    // The connection is the door's own and no child it starts inherits it.
    EXPECT_TRUE(fcntl(kit_->WaitFd(), F_GETFD) & FD_CLOEXEC);

    kit_->SerialSendString("hi\xff");
    kit_->SerialSendPending();
    const std::string want_sent =
        c.want_first + (c.telnet && *c.telnet == '1' ? "hi\xff\xff" : "hi\xff");
    EXPECT_EQ(ReadFd(board_end_, want_sent.size()), want_sent);
    ASSERT_EQ(write(board_end_, "a\xff\xff\r", 4), 4);
    std::string data = ReadKit(*kit_, c.want_data.size() - 1);
    ASSERT_EQ(write(board_end_, std::string("\0b", 2).data(), 2), 2);
    data += ReadKit(*kit_, c.want_data.size() - data.size());
    EXPECT_EQ(data, c.want_data);

    // The board hangs up: the carrier is lost.
    close(board_end_);
    board_end_ = -1;
    struct pollfd p = {kit_->WaitFd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, kPatienceMs), 1);
    EXPECT_EQ(kit_->SerialDataWaiting(), 0);
    EXPECT_TRUE(kit_->CarrierLostRaised());
    kit_->SerialClose();
  }
}

TEST_F(TcpLineTest, OverIpv6InBrackets) {
  Board board(/*v6=*/true);
  if (board.port() <= 0) GTEST_SKIP() << "no IPv6 loopback here";
  Open("tcp:[::1]:" + std::to_string(board.port()));
  EXPECT_EQ(kit_->SetupNote(), "");
  board_end_ = board.Accept();
  ASSERT_GE(board_end_, 0);
  ASSERT_EQ(write(board_end_, "k", 1), 1);
  EXPECT_EQ(ReadKit(*kit_, 1), "k");
}

// A connection that cannot be made is a line without carrier, named with the address and why.
TEST_F(TcpLineTest, ALineThatCannotConnectIsALineWithoutCarrier) {
  RefusedLoopbackPort nobody;
  ASSERT_GT(nobody.port(), 0);
  const std::string refused = "tcp:127.0.0.1:" + std::to_string(nobody.port());
  struct Case {
    std::string line;
    std::string want_note;
  } cases[] = {
      {refused, "cannot connect to " + refused + ": Connection refused"},
      {"tcp:", "tcp: names no host and port"},
      {"tcp:127.0.0.1", "tcp:127.0.0.1 names no host and port"},
      {"tcp:127.0.0.1:", "tcp:127.0.0.1: names no host and port"},
      {"tcp::2323", "tcp::2323 names no host and port"},
      {"tcp:127.0.0.1:0", "tcp:127.0.0.1:0 names no host and port"},
      {"tcp:127.0.0.1:65536", "tcp:127.0.0.1:65536 names no host and port"},
      {"tcp:127.0.0.1:23x", "tcp:127.0.0.1:23x names no host and port"},
      {"tcp:[::1:2323", "tcp:[::1:2323 names no host and port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Open(c.line);
    EXPECT_NE(irq_, 0x1954);
    EXPECT_EQ(kit_->SetupNote(), c.want_note);
    EXPECT_EQ(kit_->WaitFd(), -1);
    EXPECT_EQ(kit_->SerialDataWaiting(), 0);
    EXPECT_TRUE(kit_->CarrierLostRaised());
    kit_->SerialClose();
  }
}

}  // namespace
}  // namespace tarnwick
