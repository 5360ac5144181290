// The serial kit with filters it is handed: the open's offer and wait, answers sent back, and
// the facts asked through the kit.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "line/posix_serial_kit.h"

namespace tarnwick {
namespace {

constexpr int kPatienceMs = 5000;

std::string ReadAvailable(int fd) {
  std::string got;
  char chunk[512];
  struct pollfd p = {fd, POLLIN, 0};
  while (poll(&p, 1, got.empty() ? kPatienceMs : 100) > 0) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    got.append(chunk, static_cast<size_t>(n));
  }
  return got;
}

// Sends a probe at the open and waits for its answer, an 'R', which never reaches the door;
// blanks the probe when the wait is over. Reports the window 'R' says.
class ProbeFilter : public LineFilter {
 public:
  explicit ProbeFilter(int wait_ms) : wait_ms_(wait_ms) {}
  void Open(std::string& to_caller) override { to_caller += "probe"; }
  int OpenWaitMs() const override { return wait_ms_; }
  bool Settled() const override { return answered_; }
  void OpenWaitEnded(std::string& to_caller) override { to_caller += answered_ ? "[yes]" : "[no]"; }
  void Incoming(std::string_view bytes, std::string& data, std::string& replies) override {
    for (char c : bytes) {
      if (c == 'R') {
        answered_ = true;
      } else if (c == '?') {
        replies += "!";
      } else {
        data += c;
      }
    }
  }
  void AddFacts(LineFacts& facts) const override {
    if (answered_) facts.window_rows = 50;
  }

 private:
  int wait_ms_;
  bool answered_ = false;
};

TEST(SerialKitFilters, TheOpenWaitsForTheFiltersAndTheirAnswersGoBack) {
  signal(SIGPIPE, SIG_IGN);
  struct Case {
    const char* name;
    std::string caller_first;  // sent before the door opens the line
    int wait_ms;
    std::string want_sent;  // what the caller gets from the open
    std::string want_data;  // what the door reads of it
    int want_rows;
  } cases[] = {
      {"answered", "kR", kPatienceMs, "probe[yes]", "k", 50},
      {"not answered in time", "k", 20, "probe[no]", "k", 0},
      {"no wait asked", "kR", 0, "probe", "k", 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const std::string line = "fd:" + std::to_string(pair[0]);
    PosixSerialKit kit([&line](const char* name) -> const char* {
      return std::string(name) == "TARNWICK_COM1" ? line.c_str() : nullptr;
    });
    kit.SetFilterBuilder([&c](LineKind kind, const GetEnvFunction&) {
      EXPECT_EQ(kind, LineKind::kDescriptor);
      LineFilterStack stack;
      stack.Push(std::make_unique<ProbeFilter>(c.wait_ms));
      return stack;
    });
    ASSERT_EQ(write(pair[1], c.caller_first.data(), c.caller_first.size()),
              static_cast<ssize_t>(c.caller_first.size()));
    int16_t irq = 4;
    kit.SerialOpen(1, irq, 8, 0, 0, 0, 0, 1);
    EXPECT_EQ(irq, 0x1954);
    EXPECT_EQ(ReadAvailable(pair[1]), c.want_sent);
    std::string data;
    while (kit.SerialDataWaiting()) data += static_cast<char>(kit.SerialReadChar());
    EXPECT_EQ(data, c.want_data);
    EXPECT_EQ(kit.CallerLineFacts().window_rows, c.want_rows);

    // An answer the filter owes goes back at once, after what the door sent.
    kit.SerialSendString("door");
    ASSERT_EQ(write(pair[1], "?z", 2), 2);
    struct pollfd p = {kit.WaitFd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, kPatienceMs), 1);
    ASSERT_EQ(kit.SerialDataWaiting(), 1);
    EXPECT_EQ(kit.SerialReadChar(), 'z');
    EXPECT_EQ(ReadAvailable(pair[1]), "door!");
    kit.SerialClose();
    close(pair[0]);
    close(pair[1]);
  }
}

// Holds an ESC until the next byte shows whether a key's sequence follows ('[' drops both).
class EscFilter : public LineFilter {
 public:
  void Incoming(std::string_view bytes, std::string& data, std::string& /*replies*/) override {
    for (char c : bytes) {
      if (held_) {
        held_ = false;
        if (c == '[') continue;
        data += '\x1b';
      }
      if (c == '\x1b') {
        held_ = true;
      } else {
        data += c;
      }
    }
  }
  int HoldingMs() const override { return held_ ? 20 : 0; }
  void HoldOver(std::string& data) override {
    if (held_) data += '\x1b';
    held_ = false;
  }

 private:
  bool held_ = false;
};

TEST(SerialKitFilters, BytesAFilterHoldsReachTheDoorOnceTheirTimeIsUp) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const std::string line = "fd:" + std::to_string(pair[0]);
  PosixSerialKit kit([&line](const char* name) -> const char* {
    return std::string(name) == "TARNWICK_COM1" ? line.c_str() : nullptr;
  });
  kit.SetFilterBuilder([](LineKind, const GetEnvFunction&) {
    LineFilterStack stack;
    stack.Push(std::make_unique<EscFilter>());
    stack.Push(std::make_unique<LineFilter>());  // what is released passes the filters above
    return stack;
  });
  int16_t irq = 4;
  kit.SerialOpen(1, irq, 8, 0, 0, 0, 0, 0);
  EXPECT_EQ(kit.WaitTimeoutMs(), -1);  // nothing held: the wait needs no limit
  ASSERT_EQ(write(pair[1], "a\x1b[b\x1b", 5), 5);
  std::string data;
  // The door's way of waiting: on the line's descriptor, for at most WaitTimeoutMs.
  for (int waits = 0; waits < 100 && data.size() < 3; ++waits) {
    if (kit.SerialDataWaiting()) {
      data += static_cast<char>(kit.SerialReadChar());
      continue;
    }
    ASSERT_GE(kit.WaitTimeoutMs(), 0) << "an ESC is held, so the wait must end for it";
    struct pollfd p = {kit.WaitFd(), POLLIN, 0};
    poll(&p, 1, kit.WaitTimeoutMs());
  }
  EXPECT_EQ(data, "ab\x1b");
  EXPECT_EQ(kit.WaitTimeoutMs(), -1);
  kit.SerialClose();
  close(pair[0]);
  close(pair[1]);
}

// TARNWICK_TELNET on an inherited socket: who offers, who answers, and what a plain line does
// with telnet's bytes and a CR NUL split across reads.
TEST(SerialKitFilters, TelnetRoleFromTheEnvironment) {
  const std::string offer("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00\xff\xfd\x1f", 15);
  const std::string do_echo = "\xff\xfd\x01";
  struct Case {
    const char* telnet;  // nullptr: unset
    std::string want_offer;
    std::string want_answer;  // to DO ECHO
    std::string want_data;    // of DO ECHO, "a\r", "\0b\r", "\0"
  } cases[] = {
      {"1", offer, "", "a\rb\r"},
      {"answer", "", "\xff\xfb\x01", "a\rb\r"},
      {"0", "", "", do_echo + "a\rb\r"},
      {nullptr, "", "", do_echo + "a\rb\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.telnet ? c.telnet : "unset");
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const std::string line = "fd:" + std::to_string(pair[0]);
    PosixSerialKit kit([&](const char* name) -> const char* {
      if (std::string(name) == "TARNWICK_COM1") return line.c_str();
      return std::string(name) == "TARNWICK_TELNET" ? c.telnet : nullptr;
    });
    int16_t irq = 4;
    kit.SerialOpen(1, irq, 8, 0, 0, 0, 0, 0);
    std::string data;
    for (const std::string& read :
         {do_echo + "a\r", std::string("\0b\r", 3), std::string(1, '\0')}) {
      ASSERT_EQ(write(pair[1], read.data(), read.size()), static_cast<ssize_t>(read.size()));
      struct pollfd p = {kit.WaitFd(), POLLIN, 0};
      ASSERT_EQ(poll(&p, 1, kPatienceMs), 1);
      while (kit.SerialDataWaiting()) data += static_cast<char>(kit.SerialReadChar());
    }
    EXPECT_EQ(data, c.want_data);
    kit.SerialSendString("z");
    kit.SerialSendPending();
    EXPECT_EQ(ReadAvailable(pair[1]), c.want_offer + c.want_answer + "z");
    kit.SerialClose();
    close(pair[0]);
    close(pair[1]);
  }
}

}  // namespace
}  // namespace tarnwick
