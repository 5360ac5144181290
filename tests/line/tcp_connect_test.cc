// The connection of a tcp: line under its one time limit: a name lookup that never answers, a
// board that never accepts, an ending signal and the sysop's hang-up each end it, and the
// lookup's child process is never left behind.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "fakes/loopback_socket.h"
#include "host/signals.h"
#include "host/system_clock.h"
#include "line/line_device.h"

namespace tarnwick {
namespace {

// A resolver that never answers: the lookup's child waits for ever.
int NeverAnswers(const char*, const char*, const struct addrinfo*, struct addrinfo**) {
  for (;;) pause();
}

// Two addresses for any name, both the loopback address at the service's port.
int TwoLoopbackAddresses(const char*, const char* service, const struct addrinfo*,
                         struct addrinfo** found) {
  static struct sockaddr_in address;
  static struct addrinfo answers[2];
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(std::atoi(service)));
  for (int i = 0; i < 2; ++i) {
    answers[i].ai_family = AF_INET;
    answers[i].ai_socktype = SOCK_STREAM;
    answers[i].ai_protocol = IPPROTO_TCP;
    answers[i].ai_addrlen = sizeof address;
    answers[i].ai_addr = reinterpret_cast<struct sockaddr*>(&address);
    answers[i].ai_next = i == 0 ? &answers[1] : nullptr;
  }
  *found = answers;
  return 0;
}

// A board on loopback that never accepts: its backlog of 0 is full, so a connection to it
// waits for an answer to its SYN that never comes.
class DeafBoard {
 public:
  DeafBoard() {
    int port = 0;
    listener_ = LoopbackSocket(0, &port);
    if (listener_ < 0) return;
    filler_ = ConnectToLoopback(port);
    if (filler_ >= 0) port_ = port;
  }
  ~DeafBoard() {
    if (filler_ >= 0) close(filler_);
    if (listener_ >= 0) close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  int port_ = 0;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// True when this process has no child left, running or unreaped.
bool NoChildLeft() { return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

class TcpConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(NoChildLeft());
  }
  void TearDown() override { ClearHangupForTesting(); }

  // Opens `line`; the seconds it took.
  double Open(const std::string& line) {
    const auto start = std::chrono::steady_clock::now();
    device_.Open(line, LineRequest{});
    return SecondsSince(start);
  }

  LineDevice device_{SystemClock()};
};

TEST_F(TcpConnectTest, ALookupThatNeverAnswersEndsAtTheTimeLimit) {
  device_.set_lookup(&NeverAnswers);
  device_.set_connect_timeout_ms(300);
  const double seconds = Open("tcp:board.example:2323");
  EXPECT_TRUE(device_.lost());
  EXPECT_EQ(device_.note(),
            "cannot connect to tcp:board.example:2323: the name lookup took too long");
  EXPECT_GE(seconds, 0.25);
  EXPECT_LT(seconds, 5.0);
  EXPECT_TRUE(NoChildLeft());
}

// A signal that asks the door to end, sent while the lookup waits, ends it long before the
// connection's own limit.
TEST_F(TcpConnectTest, AnEndingSignalEndsALookupThatNeverAnswers) {
  InstallSignalHandlers();
  device_.set_lookup(&NeverAnswers);
  std::thread signaller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(getpid(), SIGTERM);
  });
  const double seconds = Open("tcp:board.example:2323");
  signaller.join();
  EXPECT_TRUE(device_.lost());
  EXPECT_EQ(device_.note(),
            "cannot connect to tcp:board.example:2323: a signal ended the name lookup");
  EXPECT_LT(seconds, LineDevice::kConnectTimeoutMs / 2000.0);
  EXPECT_TRUE(NoChildLeft());
}

// The door's hook gives the line up (the sysop hung up) while the lookup or the connection
// waits: the line is lost at once, and says so.
TEST_F(TcpConnectTest, TheWaitHookGivesUpALookupOrAConnection) {
  DeafBoard deaf;
  ASSERT_GT(deaf.port(), 0);
  struct Case {
    const char* name;
    LineDevice::LookupFunction lookup;
    std::string line;
    std::string note;
  } cases[] = {
      {"lookup", &NeverAnswers, "tcp:board.example:2323",
       "cannot connect to tcp:board.example:2323: the sysop hung up during the name lookup"},
      {"connection", nullptr, "tcp:127.0.0.1:" + std::to_string(deaf.port()),
       "cannot connect to tcp:127.0.0.1:" + std::to_string(deaf.port()) +
           ": the sysop hung up during the connection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int runs = 0;
    LineWaitHook hook;
    hook.while_waiting = [&runs] { return ++runs >= 3; };
    hook.interval_ms = 20;
    device_.SetWaitHook(hook);
    device_.set_lookup(c.lookup);
    const double seconds = Open(c.line);
    EXPECT_TRUE(device_.lost());
    EXPECT_TRUE(device_.given_up());
    EXPECT_EQ(device_.note(), c.note);
    EXPECT_EQ(runs, 3);
    EXPECT_LT(seconds, 5.0);
    EXPECT_TRUE(NoChildLeft());
    device_.Close();
  }
}

// A name with two addresses whose board never accepts: both share the one time limit, rather
// than each taking its own.
TEST_F(TcpConnectTest, EveryAddressSharesTheOneTimeLimit) {
  DeafBoard deaf;
  ASSERT_GT(deaf.port(), 0);
  device_.set_lookup(&TwoLoopbackAddresses);
  device_.set_connect_timeout_ms(1500);
  const std::string line = "tcp:board.example:" + std::to_string(deaf.port());
  const double seconds = Open(line);
  EXPECT_TRUE(device_.lost());
  EXPECT_EQ(device_.note(), "cannot connect to " + line + ": Connection timed out");
  EXPECT_GE(seconds, 1.4);
  EXPECT_LT(seconds, 2.9);  // two limits of their own would take 3 s at least
}

}  // namespace
}  // namespace tarnwick
