#include "line/posix_serial_kit.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_clock.h"
#include "fakes/loopback_socket.h"
#include "host/signals.h"
#include "line/line_reading.h"
#include "line/same_termios.h"
#include "line/telnet_codec.h"
#include "log/session_log.h"

namespace tarnwick {
namespace {

constexpr int16_t kFossilAnswer = 0x1954;
void WriteAll(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// The kit on the slave side of a pty pair, named by TARNWICK_COM1 through an injected
// environment; the test plays the caller on the master side.
class PtyKitTest : public ::testing::Test {
 protected:
  void SetUp() override { NewPair(); }

  // A fresh pty pair and kit; the previous pair, if any, must be closed already.
  void NewPair() {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    char name[128];
    ASSERT_EQ(ttyname_r(slave_, name, sizeof name), 0);
    path_ = name;
    env_["TARNWICK_COM1"] = path_;
    // Leave the line as a login shell would: cooked, echoing, 9600, XON/XOFF, odd keys.
    struct termios cooked;
    ASSERT_EQ(tcgetattr(slave_, &cooked), 0);
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    cooked.c_cc[VINTR] = 5;
    cfsetispeed(&cooked, B9600);
    cfsetospeed(&cooked, B9600);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &cooked), 0);
    ASSERT_EQ(tcgetattr(slave_, &original_), 0);
    kit_ = std::make_unique<PosixSerialKit>(Env());
  }

  void TearDown() override {
    kit_.reset();
    CloseMaster();
    if (slave_ >= 0) close(slave_);
    ClearHangupForTesting();
  }

  // Replaces the kit by one that times its waits on clock_.
  void UseFakeClock() { kit_ = std::make_unique<PosixSerialKit>(Env(), clock_); }

  GetEnvFunction Env() {
    return [this](const char* name) -> const char* {
      auto it = env_.find(name);
      return it == env_.end() ? nullptr : it->second.c_str();
    };
  }

  // A direct open at 19200 8N1 without handshake unless told otherwise.
  void OpenDirect(int32_t speed = 19200, int16_t data_bits = 8, int16_t parity = 0,
                  int16_t handshake = 0) {
    int16_t irq = 4;
    kit_->SerialOpen(1, irq, data_bits, parity, 0, speed, handshake, 0);
    EXPECT_EQ(irq, 4);
  }

  struct termios LineNow() {
    struct termios now;
    EXPECT_EQ(tcgetattr(slave_, &now), 0);
    return now;
  }

  int Exclusive() {
    int exclusive = -1;
    EXPECT_EQ(ioctl(slave_, TIOCGEXCL, &exclusive), 0);
    return exclusive;
  }

  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::map<std::string, std::string> env_;
  struct termios original_;
  FakeClock clock_;
  std::unique_ptr<PosixSerialKit> kit_;
};

TEST_F(PtyKitTest, ProgramsTheLineAndGivesItBackExactly) {
  struct Case {
    const char* name;
    int32_t speed;
    int16_t data_bits;
    int16_t parity;
    int16_t handshake;
    speed_t want_speed;
    bool want_rts_cts;
    bool want_xon_xoff;
    const char* want_note;  // a part of the note, or "" for none
  } cases[] = {
      {"19200 8N1", 19200, 8, 0, 0, B19200, false, false, ""},
      {"115200 RTS/CTS", 115200, 8, 0, 2, B115200, true, false, ""},
      {"2400 XON/XOFF", 2400, 8, 0, 1, B2400, false, true, ""},
      {"speed 0 keeps 9600", 0, 8, 0, 0, B9600, false, false, ""},
      {"rate not offered keeps 9600", 14400, 8, 0, 0, B9600, false, false, "14400"},
      {"a pty holds no 7E", 2400, 7, 2, 0, B2400, false, false, "data bits, parity"},
      {"neither the rate nor 7E", 14400, 7, 2, 0, B9600, false, false, "14400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> logged;
    SessionLogCapture capture([&logged](const std::string& line) { logged.push_back(line); });
    OpenDirect(c.speed, c.data_bits, c.parity, c.handshake);
    // What the line did not take reaches the sysop's log in one line, at the open.
    ASSERT_EQ(logged.size(), *c.want_note ? 1u : 0u);
    if (*c.want_note) {
      EXPECT_NE(logged[0].find("note: serial line: " + kit_->SetupNote()), std::string::npos)
          << logged[0];
    }
    struct termios line = LineNow();
    EXPECT_EQ(cfgetospeed(&line), c.want_speed);
    EXPECT_EQ((line.c_cflag & CRTSCTS) != 0, c.want_rts_cts);
    EXPECT_EQ((line.c_iflag & (IXON | IXOFF)) != 0, c.want_xon_xoff);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_iflag & ICRNL, 0u);
    EXPECT_NE(line.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(Exclusive(), 1);
    EXPECT_FALSE(kit_->HasModemLines());
    if (*c.want_note) {
      EXPECT_NE(kit_->SetupNote().find(c.want_note), std::string::npos) << kit_->SetupNote();
    } else {
      EXPECT_EQ(kit_->SetupNote(), "");
    }

    kit_->SerialClose();
    EXPECT_TRUE(SameTermios(LineNow(), original_));
    EXPECT_EQ(Exclusive(), 0);
  }
}

TEST_F(PtyKitTest, FossilOpenKeepsSpeedAndAnswers) {
  struct termios rts_cts = original_;
  rts_cts.c_cflag &= ~CLOCAL;
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &rts_cts), 0);
  ASSERT_EQ(tcgetattr(slave_, &original_), 0);

  int16_t irq = 0;
  kit_->SerialOpen(1, irq, 8, 0, 0, 0, 1, 1);
  EXPECT_EQ(irq, kFossilAnswer);
  struct termios line = LineNow();
  EXPECT_EQ(cfgetospeed(&line), B9600);
  EXPECT_EQ(line.c_cflag & CLOCAL, 0u);  // modem control stays the driver's
  EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(line.c_iflag & (IXON | IXOFF), tcflag_t{IXON | IXOFF});
  kit_->SerialClose();
  EXPECT_TRUE(SameTermios(LineNow(), original_));
}

TEST(PosixSerialKit, FossilAnswersOnlyForAUsableLine) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  char pty_name[128];
  ASSERT_EQ(ttyname_r(slave, pty_name, sizeof pty_name), 0);
  const std::string file_name = testing::TempDir() + "/serial_kit_not_a_line";
  FILE* file = std::fopen(file_name.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  std::map<std::string, std::string> env = {
      {"TARNWICK_COM1", pty_name},
      {"TARNWICK_COM2", "/nonexistent/ttyS9"},
      {"TARNWICK_COM3", file_name},
      {"TARNWICK_COM6", "/dev/zero"},
  };
  // The word starts as a board's WCIRQID=6484 would leave it: 1954h already. An open that gets
  // no answer must not let that pass for one.
  enum Want { kAnswered, kNotAnswered, kLeftAlone };
  struct Case {
    int16_t port;
    int16_t fossil;
    Want want;
  } cases[] = {
      {1, 1, kAnswered},    {1, 0, kLeftAlone},  // a direct open never writes the answer
      {2, 1, kNotAnswered},                      // the device cannot be opened
      {3, 1, kNotAnswered},                      // a plain file is no line
      {6, 1, kNotAnswered},                      // a device that is not a terminal is no line
      {5, 1, kNotAnswered},                      // port 5 names no device
      {0, 1, kLeftAlone},                        // port 0 opens nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "port " << c.port << " fossil " << c.fossil);
    for (int16_t start : {int16_t{7}, kFossilAnswer}) {
      SCOPED_TRACE(testing::Message() << "word " << start);
      PosixSerialKit kit([&env](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
      });
      int16_t irq = start;
      kit.SerialOpen(c.port, irq, 8, 0, 0, 0, 0, c.fossil);
      switch (c.want) {
        case kAnswered: EXPECT_EQ(irq, kFossilAnswer); break;
        case kNotAnswered: EXPECT_NE(irq, kFossilAnswer); break;
        case kLeftAlone: EXPECT_EQ(irq, start); break;
      }
    }
  }
  std::remove(file_name.c_str());
  close(master);
  close(slave);
}

TEST_F(PtyKitTest, CarriesBytesBothWaysUnchanged) {
  OpenDirect();
  // CR, LF, the cooked line's interrupt key, XON, XOFF, DEL, a high byte, NUL.
  const std::string from_caller("\r\n\x05\x11\x13\x7f\xff\x00z", 9);
  WriteAll(master_, from_caller);
  EXPECT_EQ(ReadKit(*kit_, from_caller.size()), from_caller);

  const std::string to_caller("a\nb\r\n\x11\xcd\x00", 8);
  kit_->SerialSendString(to_caller);
  EXPECT_EQ(kit_->SerialSendChar('!'), 1);
  EXPECT_EQ(ReadFd(master_, to_caller.size() + 1), to_caller + "!");
  EXPECT_FALSE(kit_->CarrierLostRaised());
}

TEST_F(PtyKitTest, FlushInputDiscardsEverythingNotYetRead) {
  OpenDirect();
  WriteAll(master_, "abc");
  ASSERT_EQ(ReadKit(*kit_, 1), "a");  // "bc" now waits in the kit's own buffer
  WriteAll(master_, "def");           // and this in the line's input queue
  ASSERT_TRUE(Readable(slave_, kPatienceMs));
  kit_->SerialFlushInput();
  EXPECT_EQ(kit_->SerialDataWaiting(), 0);
  WriteAll(master_, "g");
  EXPECT_EQ(ReadKit(*kit_, 1), "g");
}

TEST_F(PtyKitTest, HangUpIsLossOfCarrier) {
  struct Case {
    const char* name;
    bool by_data_waiting;  // else by a send
  } cases[] = {{"noticed waiting for input", true}, {"noticed sending", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (slave_ < 0) NewPair();  // a fresh pair for every case after the first
    OpenDirect();
    CloseMaster();
    if (c.by_data_waiting) {
      EXPECT_EQ(kit_->SerialDataWaiting(), 0);
    } else {
      kit_->SerialSendString("hello");
      kit_->SerialSendPending();
    }
    EXPECT_TRUE(kit_->CarrierLostRaised());
    EXPECT_EQ(kit_->WaitFd(), -1);
    EXPECT_EQ(kit_->SerialDataWaiting(), 0);
    EXPECT_EQ(kit_->SerialSendChar('x'), 0);
    kit_->SerialClose();  // a hung-up line closes quietly
    close(slave_);
    slave_ = -1;
  }
}

TEST_F(PtyKitTest, SendCharOnADeadLineReturnsZeroWithoutRaising) {
  OpenDirect();
  CloseMaster();
  EXPECT_EQ(kit_->SerialSendChar('x'), 0);
  EXPECT_FALSE(kit_->CarrierLostRaised());
  EXPECT_EQ(kit_->SerialDataWaiting(), 0);  // the next look for input raises it
  EXPECT_TRUE(kit_->CarrierLostRaised());
}

TEST_F(PtyKitTest, OutputTheLineNeverTakesIsLossOfCarrier) {
  kit_->SetSendTimeoutMs(200);
  OpenDirect();
  // Nobody reads the master: the pty fills up and the send stalls.
  kit_->SerialSendString(std::string(1 << 20, 'x'));
  EXPECT_TRUE(kit_->CarrierLostRaised());
  EXPECT_EQ(kit_->SerialSendChar('y'), 0);
  EXPECT_GT(ReadFd(master_, 1).size(), 0u);  // what fitted did go out
}

// The kit leaves the meaning of a signal to the door: it raises nothing for one, and a send
// that waits for a line that takes nothing ends at once instead of at the send timeout.
TEST_F(PtyKitTest, ASignalIsNotCarrierLossButEndsAWaitingSend) {
  InstallSignalHandlers();
  kit_->SetSendTimeoutMs(10 * 60 * 1000);
  OpenDirect();
  EXPECT_EQ(kit_->SerialSendChar('x'), 1);
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_EQ(kit_->SerialSendChar('y'), 1);
  EXPECT_EQ(kit_->SerialDataWaiting(), 0);
  EXPECT_FALSE(kit_->CarrierLostRaised());
  // Nobody reads the master: the pty fills up, and the signal already seen ends the wait.
  kit_->SerialSendString(std::string(1 << 20, 'z'));
  EXPECT_FALSE(kit_->CarrierLostRaised());
  EXPECT_GT(ReadFd(master_, 1).size(), 0u);  // what fitted did go out
  kit_->SerialClose();
  EXPECT_TRUE(SameTermios(LineNow(), original_));
}

TEST_F(PtyKitTest, AKitNotOpenDoesNothing) {
  auto check_not_open = [this] {
    EXPECT_EQ(kit_->SerialSendChar('x'), 1);
    kit_->SerialSendString("hello");
    kit_->SerialFlushInput();
    EXPECT_EQ(kit_->SerialDataWaiting(), 0);
    EXPECT_EQ(kit_->WaitFd(), -1);
    EXPECT_FALSE(kit_->CarrierLostRaised());
  };
  {
    SCOPED_TRACE("never opened");
    check_not_open();
  }
  {
    SCOPED_TRACE("port 0");
    int16_t irq = 3;
    kit_->SerialOpen(0, irq, 8, 0, 0, 19200, 0, 0);
    EXPECT_EQ(Exclusive(), 0);
    EXPECT_TRUE(SameTermios(LineNow(), original_));
    check_not_open();
  }
  {
    SCOPED_TRACE("closed");
    OpenDirect();
    kit_->SerialClose();
    check_not_open();
  }
  EXPECT_FALSE(Readable(master_, 0));  // nothing reached the caller
}

TEST(PosixSerialKit, DeviceThatCannotBeOpenedIsALineWithoutCarrier) {
  PosixSerialKit kit([](const char* name) -> const char* {
    return std::string(name) == "TARNWICK_COM2" ? "/nonexistent/ttyS9" : nullptr;
  });
  int16_t irq = 3;
  kit.SerialOpen(2, irq, 8, 0, 0, 19200, 0, 0);
  EXPECT_NE(kit.SetupNote().find("/nonexistent/ttyS9"), std::string::npos) << kit.SetupNote();
  EXPECT_EQ(kit.WaitFd(), -1);
  EXPECT_EQ(kit.SerialSendChar('x'), 0);
  EXPECT_FALSE(kit.CarrierLostRaised());
  EXPECT_EQ(kit.SerialDataWaiting(), 0);
  EXPECT_TRUE(kit.CarrierLostRaised());
  kit.SerialClose();
}

// While the door reads nothing (a pause looks at the line with LineLost), a caller who keeps
// sending fills the kit's receive buffer only up to its cap; the rest is read and dropped, so
// the line does not stay readable and memory does not grow.
TEST_F(PtyKitTest, ReceivedBytesAreHeldOnlyUpToTheCap) {
  OpenDirect();
  std::string sent;
  for (int i = 0; sent.size() < 16 * PosixSerialKit::kReceiveCap; ++i) {
    sent += "key" + std::to_string(i) + " ";
  }
  const int flags = fcntl(master_, F_GETFL);
  ASSERT_EQ(fcntl(master_, F_SETFL, flags | O_NONBLOCK), 0);
  size_t written = 0;
  for (int pauses = 0; pauses < 10000; ++pauses) {
    if (written < sent.size()) {
      ssize_t n = write(master_, sent.data() + written, sent.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
    }
    // A pause that wakes for the line looks at it again.
    if (!Readable(slave_, written < sent.size() ? 0 : 200)) {
      if (written == sent.size()) break;
    }
    EXPECT_FALSE(kit_->LineLost());
  }
  ASSERT_EQ(written, sent.size());
  EXPECT_FALSE(Readable(slave_, 0));  // nothing left to keep a wait awake
  std::string got;
  while (kit_->SerialDataWaiting()) got.push_back(static_cast<char>(kit_->SerialReadChar()));
  EXPECT_EQ(got, sent.substr(0, PosixSerialKit::kReceiveCap));
  // Reading on takes new bytes again.
  WriteAll(master_, "next");
  EXPECT_EQ(ReadKit(*kit_, 4), "next");
}

TEST_F(PtyKitTest, CarrierChecksFallDueOnTheClock) {
  UseFakeClock();
  kit_->SetCarrierCheckMs(300, /*every_line=*/true);
  OpenDirect();
  EXPECT_GE(kit_->WaitFd(), 0);
  EXPECT_EQ(kit_->WaitTimeoutMs(), 300);
  clock_.Advance(0.2);
  EXPECT_EQ(kit_->WaitTimeoutMs(), 100);
  clock_.Advance(0.15);
  EXPECT_EQ(kit_->WaitTimeoutMs(), 0);  // due: the wait must end now
  // Asking for input makes the check, and the next one is a whole interval away.
  EXPECT_EQ(kit_->SerialDataWaiting(), 0);
  EXPECT_EQ(kit_->WaitTimeoutMs(), 300);
  EXPECT_FALSE(kit_->CarrierLostRaised());
  WriteAll(master_, "k");
  EXPECT_EQ(ReadKit(*kit_, 1), "k");
  kit_->SerialClose();
  EXPECT_EQ(kit_->WaitFd(), -1);
  EXPECT_EQ(kit_->WaitTimeoutMs(), -1);

  // A pty has no DCD to look at: no wait is cut short for it.
  kit_->SetCarrierCheckMs(300);
  OpenDirect();
  EXPECT_EQ(kit_->WaitTimeoutMs(), -1);
}

// A line that takes no byte of output: the bound is kept on the kit's clock, which moves on by
// kStep seconds every time the kit reads it, so five minutes pass in a few real milliseconds.
// A caller who holds the output with XOFF and lets go before the bound gets all of it.
TEST_F(PtyKitTest, OutputStallsAreTimedOnTheClock) {
  struct Case {
    const char* name;
    const char* stall_setting;  // TARNWICK_SEND_STALL_SECONDS, or nullptr
    double release_after;       // seconds of holding before XON, or -1 for never
    double want_lost_after;     // seconds of no progress before the loss, or -1: not lost
  };
  const Case cases[] = {
      {"a reader that is gone is lost after 5 minutes", nullptr, -1, 300},
      {"the bound as set", "30", -1, 30},
      {"a setting that is no number keeps 5 minutes", "soon", -1, 300},
      {"XOFF held for 20 s, then released", nullptr, 20, -1},
      {"XOFF held for 4.5 minutes, then released", nullptr, 270, -1},
  };
  constexpr double kStep = 5;
  const std::string listing(256 * 1024, 'L');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stall_setting) env_[kSendStallVariable] = c.stall_setting;
    UseFakeClock();
    kit_->SetCarrierCheckMs(10, /*every_line=*/true);  // a stalled send looks every 10 ms
    OpenDirect(19200, 8, 0, /*handshake=*/1);
    env_.erase(kSendStallVariable);
    WriteAll(master_, "\x13");  // XOFF: the line stops taking output
    // Whatever the line still had room for is filled first, so the stall starts with the
    // kit's first write.
    const int flags = fcntl(slave_, F_GETFL);
    ASSERT_EQ(fcntl(slave_, F_SETFL, flags | O_NONBLOCK), 0);
    std::string filled;
    const std::string block(4096, 'P');
    for (ssize_t n; (n = write(slave_, block.data(), block.size())) > 0;) {
      filled.append(block, 0, static_cast<size_t>(n));
    }
    ASSERT_EQ(fcntl(slave_, F_SETFL, flags), 0);
    const double start = clock_.steady();
    double last_progress = start;
    bool released = false;
    std::string got;
    clock_.SetOnSteady([&] {
      // Once the caller lets go, time stands still: the rest flows as fast as the pty allows.
      if (!released) clock_.Advance(kStep);
      if (!released && c.release_after >= 0 && clock_.steady() - start >= c.release_after) {
        released = true;
        WriteAll(master_, "\x11");  // XON
      }
      if (!released) return;
      char chunk[65536];
      while (Readable(master_, 0)) {
        ssize_t n = read(master_, chunk, sizeof chunk);
        if (n <= 0) break;
        got.append(chunk, static_cast<size_t>(n));
        last_progress = clock_.steady();
      }
    });
    kit_->SerialSendString(listing);
    kit_->SerialSendPending();
    const double stalled = clock_.steady() - (released ? last_progress : start);
    if (c.want_lost_after < 0) {
      EXPECT_FALSE(kit_->CarrierLostRaised());
      clock_.SetOnSteady(nullptr);
      got += ReadFd(master_, filled.size() + listing.size() - got.size());
      EXPECT_EQ(got.size(), filled.size() + listing.size());
      EXPECT_TRUE(got == filled + listing);
    } else {
      EXPECT_TRUE(kit_->CarrierLostRaised());
      EXPECT_GE(stalled, c.want_lost_after);
      EXPECT_LE(stalled, c.want_lost_after + 3 * kStep);
    }
    clock_.SetOnSteady(nullptr);
    kit_.reset();
    CloseMaster();
    close(slave_);
    NewPair();
  }
}

TEST(PosixSerialKitStdio, SocketLineAnswersCarriesBytesAndKeepsTheDescriptor) {
  signal(SIGPIPE, SIG_IGN);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  int flags_before = fcntl(pair[0], F_GETFL);
  ASSERT_EQ(flags_before & O_NONBLOCK, 0);
  PosixSerialKit kit([](const char* name) -> const char* {
    return std::string(name) == "TARNWICK_COM1016" ? kStdioLine : nullptr;
  });
  kit.SetStdioFds(pair[0], pair[0]);
  int16_t irq = 4;
  kit.SerialOpen(1016, irq, 8, 0, 0, 0, 0, 1);
  EXPECT_EQ(irq, kFossilAnswer);
  EXPECT_EQ(kit.WaitFd(), pair[0]);

  WriteAll(pair[1], "ping\r");
  EXPECT_EQ(ReadKit(kit, 5), "ping\r");
  kit.SerialSendString("pong\r\n");
  kit.SerialSendPending();
  EXPECT_EQ(ReadFd(pair[1], 6), "pong\r\n");

  // A fatal signal's way out gives the flags back too: the board may share the open file.
  RestoreAllTerminals();
  EXPECT_EQ(fcntl(pair[0], F_GETFL), flags_before);
  fcntl(pair[0], F_SETFL, flags_before | O_NONBLOCK);  // as the open line has it

  kit.SerialClose();
  EXPECT_EQ(fcntl(pair[0], F_GETFL), flags_before);  // open, and blocking again
  RestoreAllTerminals();  // nothing is left registered: a closed line's flags stay as they are
  fcntl(pair[0], F_SETFL, flags_before | O_NONBLOCK);
  RestoreAllTerminals();
  EXPECT_NE(fcntl(pair[0], F_GETFL) & O_NONBLOCK, 0);
  close(pair[0]);
  close(pair[1]);
}

// A SOCK_SEQPACKET pair keeps the boundaries of writes: each message the far end receives is
// one write of the kit.
std::vector<std::string> ReadMessages(int fd) {
  std::vector<std::string> messages;
  std::string buffer(1 << 16, '\0');
  while (Readable(fd, 0)) {
    ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    messages.emplace_back(buffer.data(), static_cast<size_t>(n));
  }
  return messages;
}

// A kit on one end of a SOCK_SEQPACKET pair (with a large send buffer) as the stdio line.
struct SeqPacketLine {
  SeqPacketLine() {
    signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    int size = 1 << 20;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    kit.SetStdioFds(pair[0], pair[0]);
    int16_t irq = 4;
    kit.SerialOpen(1, irq, 8, 0, 0, 0, 0, 0);
  }
  ~SeqPacketLine() {
    kit.SerialClose();
    close(pair[0]);
    close(pair[1]);
  }
  int pair[2] = {-1, -1};
  PosixSerialKit kit{[](const char* name) -> const char* {
    return std::string(name) == "TARNWICK_COM1" ? kStdioLine : nullptr;
  }};
};

bool IsSocketPieceSize(size_t size) {
  for (size_t piece = PosixSerialKit::kSendPieceStart; piece <= PosixSerialKit::kSendGatherStream;
       piece *= 2) {
    if (size == piece) return true;
  }
  return false;
}

// Whatever the caller does, output goes out in whole pieces while the door sends, and what is
// gathered goes out in one more write at a wait, an echo or the close.
TEST(PosixSerialKitStdio, OutputGoesOutInPiecesAndNothingStaysPastAWait) {
  constexpr size_t kPiece = PosixSerialKit::kSendGatherStream;
  struct Case {
    const char* name;
    std::vector<std::string> strings;  // sent one after the other
    const char* then;                  // "pending", "char" (SendChar '!') or "close"
  };
  std::vector<std::string> lines;
  for (int i = 0; i < 10000; ++i) lines.push_back("PKZ" + std::to_string(i) + ".ZIP  archive\r\n");
  const Case cases[] = {
      {"many short lines", lines, "pending"},
      {"one long line", {std::string(2 * kPiece + 1808, 'x')}, "pending"},
      {"a piece exactly", {std::string(kPiece, 'y')}, "pending"},
      {"an echo writes through", {"abc", std::string(kPiece, 'z'), "def"}, "char"},
      {"closing writes out the rest", lines, "close"},
  };
  for (bool caller_reads : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (caller_reads ? ", caller keeps up" : ", caller waits"));
      SeqPacketLine line;
      PosixSerialKit& kit = line.kit;
      std::vector<std::string> messages;
      std::string all;
      for (const std::string& text : c.strings) {
        kit.SerialSendString(text);
        all += text;
        if (caller_reads) {
          std::vector<std::string> got = ReadMessages(line.pair[1]);
          messages.insert(messages.end(), got.begin(), got.end());
        }
      }
      std::vector<std::string> got = ReadMessages(line.pair[1]);
      messages.insert(messages.end(), got.begin(), got.end());
      size_t in_pieces = 0;
      for (const std::string& m : messages) {
        EXPECT_TRUE(IsSocketPieceSize(m.size())) << m.size();
        in_pieces += m.size();
      }
      // Less than the next piece is left gathered.
      EXPECT_LT(all.size() - in_pieces, kPiece);

      const std::string then = c.then;
      if (then == "pending") kit.SerialSendPending();
      if (then == "char") {
        EXPECT_EQ(kit.SerialSendChar('!'), 1);
        all += '!';
      }
      if (then == "close") kit.SerialClose();
      std::vector<std::string> rest = ReadMessages(line.pair[1]);
      EXPECT_EQ(rest.size(), in_pieces == all.size() ? 0u : 1u);
      messages.insert(messages.end(), rest.begin(), rest.end());
      std::string received;
      for (const std::string& m : messages) received += m;
      EXPECT_TRUE(received == all);
      EXPECT_FALSE(kit.CarrierLostRaised());
    }
  }
}

// A socket frees a writer's room only a whole write at a time, so the pieces follow the
// caller: they double from the smallest while the caller takes them as they come, and start
// again from the smallest at a wait.
TEST(PosixSerialKitStdio, SocketPiecesGrowWhileTheCallerKeepsUpAndStartAgainAtAWait) {
  constexpr size_t kPiece = PosixSerialKit::kSendGatherStream;
  SeqPacketLine line;
  const std::string text(256, 'k');
  std::vector<size_t> sizes;
  auto take = [&] {
    for (const std::string& m : ReadMessages(line.pair[1])) sizes.push_back(m.size());
  };
  for (size_t sent = 0; sent < 8 * kPiece; sent += text.size()) {
    line.kit.SerialSendString(text);
    take();
  }
  std::vector<size_t> expected;
  for (size_t piece = PosixSerialKit::kSendPieceStart; piece < kPiece; piece *= 2) {
    expected.push_back(piece);
  }
  while (expected.size() < sizes.size()) expected.push_back(kPiece);
  EXPECT_EQ(sizes, expected);

  // What a caller takes after a wait is not known: the pieces start again from the smallest.
  line.kit.SerialSendPending();
  take();
  sizes.clear();
  for (size_t sent = 0; sent < 8 * kPiece; sent += text.size()) {
    line.kit.SerialSendString(text);
    take();
  }
  EXPECT_EQ(sizes, expected);
  EXPECT_FALSE(line.kit.CarrierLostRaised());
}

// While a send waits for a slow caller, the door's hook runs now and then (the door keeps
// the sysop's console up to date from it); here every run from the third on makes room on the
// line, so the send gets through only thanks to the hook.
TEST(PosixSerialKitStdio, SendWaitingForTheLineRunsTheWaitHook) {
  signal(SIGPIPE, SIG_IGN);
  int to_kit[2], from_kit[2];
  ASSERT_EQ(pipe2(to_kit, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(from_kit, O_CLOEXEC), 0);
  fcntl(from_kit[0], F_SETFL, O_NONBLOCK);
  PosixSerialKit kit([](const char* name) -> const char* {
    return std::string(name) == "TARNWICK_COM1" ? kStdioLine : nullptr;
  });
  kit.SetStdioFds(to_kit[0], from_kit[1]);
  int16_t irq = 4;
  kit.SerialOpen(1, irq, 8, 0, 0, 0, 0, 0);
  int runs = 0;
  std::string got;
  auto drain = [&] {
    char buf[65536];
    ssize_t n;
    while ((n = read(from_kit[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  };
  LineWaitHook hook;
  hook.while_waiting = [&] {
    if (++runs >= 3) drain();
    return false;
  };
  hook.interval_ms = 10;
  kit.SetWaitHook(hook);
  const std::string text(256 * 1024, 'm');  // far more than the pipe holds
  kit.SerialSendString(text);
  kit.SerialSendPending();
  drain();
  EXPECT_GE(runs, 3);
  EXPECT_FALSE(kit.CarrierLostRaised());

  kit.SetWaitHook({});
  kit.SerialSendString("end");
  kit.SerialSendPending();
  drain();
  EXPECT_EQ(got.size(), text.size() + 3);
  EXPECT_TRUE(got == text + "end");
  kit.SerialClose();
  for (int fd : {to_kit[0], to_kit[1], from_kit[0], from_kit[1]}) close(fd);
}

// Behind a caller who takes a little at a time, the door goes on as soon as the caller has
// taken some of what the line holds: a pipe gives a writer room only a whole page (4 KiB) at a
// time, yet no send waits for the caller to take that much.
TEST(PosixSerialKitStdio, BehindASlowCallerTheDoorGoesOnInSmallSteps) {
  signal(SIGPIPE, SIG_IGN);
  int to_kit[2], from_kit[2];
  ASSERT_EQ(pipe2(to_kit, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(from_kit, O_CLOEXEC | O_NONBLOCK), 0);
  PosixSerialKit kit([](const char* name) -> const char* {
    return std::string(name) == "TARNWICK_COM1" ? kStdioLine : nullptr;
  });
  kit.SetStdioFds(to_kit[0], from_kit[1]);
  int16_t irq = 4;
  kit.SerialOpen(1, irq, 8, 0, 0, 0, 0, 0);
  std::string got;
  auto take = [&](size_t most) {
    std::string buf(most, '\0');
    ssize_t n;
    while (most > 0 && (n = read(from_kit[0], buf.data(), most)) > 0) {
      got.append(buf.data(), static_cast<size_t>(n));
      most -= static_cast<size_t>(n);
    }
  };
  // The caller takes 100 bytes each time the door waits for the line.
  LineWaitHook hook;
  hook.while_waiting = [&] {
    take(100);
    return false;
  };
  hook.interval_ms = 10;
  kit.SetWaitHook(hook);
  std::string all;
  size_t waits = 0;
  size_t most_taken_in_one_send = 0;
  for (int i = 0; waits < 20; ++i) {
    ASSERT_LT(i, 100000) << "the line never filled";
    const std::string line = "PKZ" + std::to_string(i) + ".ZIP  an archive for the slow line\r\n";
    const size_t before = got.size();
    kit.SerialSendString(line);
    all += line;
    if (got.size() == before) continue;
    ++waits;
    most_taken_in_one_send = std::max(most_taken_in_one_send, got.size() - before);
  }
  EXPECT_LT(most_taken_in_one_send, 4096u);
  EXPECT_FALSE(kit.CarrierLostRaised());
  kit.SetWaitHook({});
  std::thread reader([&] {
    struct pollfd in = {from_kit[0], POLLIN, 0};
    while (poll(&in, 1, 2000) > 0 && (in.revents & POLLIN)) take(1 << 16);
  });
  kit.SerialSendPending();
  kit.SerialClose();
  close(from_kit[1]);
  reader.join();
  EXPECT_EQ(got.size(), all.size());
  EXPECT_TRUE(got == all);
  for (int fd : {to_kit[0], to_kit[1], from_kit[0]}) close(fd);
}

TEST(PosixSerialKitStdio, LossNoticedWhileOutputIsGatheredAbandonsIt) {
  signal(SIGPIPE, SIG_IGN);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  PosixSerialKit kit([](const char* name) -> const char* {
    return std::string(name) == "TARNWICK_COM1" ? kStdioLine : nullptr;
  });
  kit.SetStdioFds(pair[0], pair[0]);
  int16_t irq = 4;
  kit.SerialOpen(1, irq, 8, 0, 0, 0, 0, 0);
  kit.SerialSendString("gathered");
  close(pair[1]);
  EXPECT_FALSE(kit.CarrierLostRaised());
  kit.SerialSendPending();
  EXPECT_TRUE(kit.CarrierLostRaised());
  EXPECT_EQ(kit.SerialSendChar('x'), 0);
  kit.SerialClose();
  close(pair[0]);
}

TEST(PosixSerialKitStdio, FarEndGoneIsLossOfCarrier) {
  signal(SIGPIPE, SIG_IGN);
  struct Case {
    const char* name;
    bool close_input;  // the caller's side stops sending (else stops reading)
    bool by_send;
  } cases[] = {
      {"end of input, noticed waiting", true, false},
      {"reader gone, noticed sending", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int to_kit[2], from_kit[2];
    ASSERT_EQ(pipe2(to_kit, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(from_kit, O_CLOEXEC), 0);
    PosixSerialKit kit([](const char* name) -> const char* {
      return std::string(name) == "TARNWICK_COM3" ? kStdioLine : nullptr;
    });
    kit.SetStdioFds(to_kit[0], from_kit[1]);
    int16_t irq = 0;
    kit.SerialOpen(3, irq, 8, 0, 0, 0, 0, 1);
    EXPECT_EQ(irq, kFossilAnswer);
    EXPECT_EQ(kit.SerialDataWaiting(), 0);
    EXPECT_FALSE(kit.CarrierLostRaised());

    if (c.close_input)
      close(to_kit[1]);
    else
      close(from_kit[0]);
    if (c.by_send) {
      kit.SerialSendString("anyone?");
      kit.SerialSendPending();
    } else {
      EXPECT_EQ(kit.SerialDataWaiting(), 0);
    }
    EXPECT_TRUE(kit.CarrierLostRaised());
    kit.SerialClose();
    close(to_kit[0]);
    close(from_kit[1]);
    if (c.close_input)
      close(from_kit[0]);
    else
      close(to_kit[1]);
  }
}

TEST_F(PtyKitTest, StdioOnATerminalIsProgrammedAndRestored) {
  env_["TARNWICK_COM2"] = kStdioLine;
  kit_->SetStdioFds(slave_, slave_);
  int flags_before = fcntl(slave_, F_GETFL);
  int16_t irq = 0;
  kit_->SerialOpen(2, irq, 8, 0, 0, 38400, 2, 0);
  struct termios line = LineNow();
  EXPECT_EQ(cfgetospeed(&line), B38400);
  EXPECT_NE(line.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(line.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(Exclusive(), 0);  // the line belongs to whoever started us
  WriteAll(master_, "\r");
  EXPECT_EQ(ReadKit(*kit_, 1), "\r");
  kit_->SerialClose();
  EXPECT_TRUE(SameTermios(LineNow(), original_));
  EXPECT_EQ(fcntl(slave_, F_GETFL), flags_before);
}

TEST(SerialDevicePath, NamesTheHostDeviceForAPortValue) {
  struct Case {
    int16_t port;
    const char* variable;  // set to `value` in the environment, or nullptr for none
    const char* value;
    const char* want;
  } cases[] = {
      {1, nullptr, nullptr, "/dev/ttyS0"},
      {2, nullptr, nullptr, "/dev/ttyS1"},
      {3, nullptr, nullptr, "/dev/ttyS2"},
      {4, nullptr, nullptr, "/dev/ttyS3"},
      {1016, nullptr, nullptr, "/dev/ttyS0"},
      {760, nullptr, nullptr, "/dev/ttyS1"},
      {1000, nullptr, nullptr, "/dev/ttyS2"},
      {744, nullptr, nullptr, "/dev/ttyS3"},
      {5, nullptr, nullptr, ""},
      {1017, nullptr, nullptr, ""},
      {0, nullptr, nullptr, ""},
      {-1, nullptr, nullptr, ""},
      {1, "TARNWICK_COM1", "/dev/pts/7", "/dev/pts/7"},
      {1016, "TARNWICK_COM1016", "stdio", "stdio"},
      {9, "TARNWICK_COM9", "/dev/ttyUSB0", "/dev/ttyUSB0"},
      {3, "TARNWICK_COM3", "", "/dev/ttyS2"},
      {2, "TARNWICK_COM1", "/dev/pts/7", "/dev/ttyS1"},
      {0, "TARNWICK_COM0", "/dev/pts/7", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "port " << c.port << " " << (c.variable ? c.variable : ""));
    auto env = [&c](const char* name) -> const char* {
      return c.variable != nullptr && std::string(name) == c.variable ? c.value : nullptr;
    };
    EXPECT_EQ(SerialDevicePath(c.port, env), c.want);
  }
}

TEST_F(PtyKitTest, ALineInUseIsBusyEvenForRoot) {
  // As root, TIOCEXCL stops nobody: only the lock makes the second open fail.
  SCOPED_TRACE(geteuid() == 0 ? "run as root" : "run as a user");
  struct Case {
    const char* name;
    bool held_by_kit;  // else by another program's flock alone, without TIOCEXCL
  } cases[] = {{"another door holds it", true}, {"another program holds the lock", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int holder_fd = -1;
    std::unique_ptr<PosixSerialKit> holder;
    if (c.held_by_kit) {
      holder = std::make_unique<PosixSerialKit>(Env());
      int16_t irq = 4;
      holder->SerialOpen(1, irq, 8, 0, 0, 19200, 0, 0);
      ASSERT_EQ(holder->SetupNote(), "");
    } else {
      holder_fd = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      ASSERT_GE(holder_fd, 0);
      ASSERT_EQ(flock(holder_fd, LOCK_EX | LOCK_NB), 0);
    }

    int16_t irq = 4;
    kit_->SerialOpen(1, irq, 8, 0, 0, 19200, 0, 1);
    EXPECT_NE(irq, kFossilAnswer);  // a busy line is no usable line: the driver does not answer
    EXPECT_NE(kit_->SetupNote().find(path_), std::string::npos) << kit_->SetupNote();
    EXPECT_NE(kit_->SetupNote().find("busy"), std::string::npos) << kit_->SetupNote();
    EXPECT_EQ(kit_->SerialDataWaiting(), 0);
    EXPECT_TRUE(kit_->CarrierLostRaised());
    kit_->SerialClose();

    if (holder) {
      // The first door's line works on and its settings were not touched by the second.
      WriteAll(master_, "k");
      EXPECT_EQ(ReadKit(*holder, 1), "k");
      holder.reset();
    } else {
      close(holder_fd);
    }
    // Once the holder lets go, the line opens.
    kit_ = std::make_unique<PosixSerialKit>(Env());
    OpenDirect();
    EXPECT_EQ(kit_->SetupNote(), "");
    EXPECT_EQ(kit_->SerialSendChar('!'), 1);
    EXPECT_EQ(ReadFd(master_, 1), "!");
    kit_ = std::make_unique<PosixSerialKit>(Env());
  }
}

TEST(PosixSerialKit, ALineThatCannotBeOpenedIsNamedWithTheReason) {
  const std::string file_name = testing::TempDir() + "/serial_kit_plain_file";
  FILE* file = std::fopen(file_name.c_str(), "w");
  ASSERT_NE(file, nullptr);
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  const std::string file_fd = "fd:" + std::to_string(fileno(file));
  const std::string read_end = "fd:" + std::to_string(pipe_fds[0]);
  struct Case {
    std::string line;
    std::string want_note;  // a part of the note
  } cases[] = {
      {"/nonexistent/ttyS9", "cannot open /nonexistent/ttyS9: missing"},
      {"/dev/zero", "/dev/zero is not a line"},
      {"fd:", "fd: names no descriptor"},
      {"fd:-1", "fd:-1 names no descriptor"},
      {"fd:3x", "fd:3x names no descriptor"},
      {"fd:999999", "fd:999999: the descriptor is not open"},
      {file_fd, file_fd + " is not a line"},
      {read_end, read_end + " is not a line open for reading and writing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> logged;
    SessionLogCapture capture([&logged](const std::string& line) { logged.push_back(line); });
    PosixSerialKit kit([&c](const char* name) -> const char* {
      return std::string(name) == "TARNWICK_COM1" ? c.line.c_str() : nullptr;
    });
    int16_t irq = 4;
    kit.SerialOpen(1, irq, 8, 0, 0, 0, 0, 1);
    EXPECT_NE(irq, kFossilAnswer);
    EXPECT_NE(kit.SetupNote().find(c.want_note), std::string::npos) << kit.SetupNote();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(c.want_note), std::string::npos) << logged[0];
    EXPECT_EQ(kit.WaitFd(), -1);
    EXPECT_EQ(kit.SerialDataWaiting(), 0);
    EXPECT_TRUE(kit.CarrierLostRaised());
    kit.SerialClose();
  }
  EXPECT_GE(fcntl(pipe_fds[0], F_GETFD), 0);  // a refused descriptor is left alone
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  std::fclose(file);
  std::remove(file_name.c_str());
}

TEST_F(PtyKitTest, InheritedTerminalIsProgrammedAndRestoredButNotHeld) {
  env_["TARNWICK_COM1"] = "fd:" + std::to_string(slave_);
  int flags_before = fcntl(slave_, F_GETFL);
  OpenDirect(38400);
  EXPECT_EQ(kit_->SetupNote(), "");
  struct termios line = LineNow();
  EXPECT_EQ(cfgetospeed(&line), B38400);
  EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(Exclusive(), 0);  // the line belongs to the board that handed it over
  WriteAll(master_, "\x05\r");
  EXPECT_EQ(ReadKit(*kit_, 2), "\x05\r");
  kit_->SerialSendString("ok\n");
  kit_->SerialSendPending();
  EXPECT_EQ(ReadFd(master_, 3), "ok\n");
  kit_->SerialClose();
  EXPECT_TRUE(SameTermios(LineNow(), original_));
  EXPECT_EQ(fcntl(slave_, F_GETFL), flags_before);  // still open, blocking again
}

// The door's end of a socket pair is the line, named as an inherited descriptor (fd:N) or as
// standard input and output; the test plays the caller's client on the other end.
class SocketLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    door_ = pair[0];
    caller_ = pair[1];
  }
  void TearDown() override {
    kit_.reset();
    if (door_ >= 0) close(door_);
    if (caller_ >= 0) close(caller_);
  }

  // Opens the kit on the door's end, as FOSSIL so that the answer shows the line is usable.
  void Open(bool stdio, bool telnet) {
    env_.clear();
    env_["TARNWICK_COM1"] = stdio ? std::string(kStdioLine) : "fd:" + std::to_string(door_);
    if (telnet) env_["TARNWICK_TELNET"] = "1";
    kit_ = std::make_unique<PosixSerialKit>([this](const char* name) -> const char* {
      auto it = env_.find(name);
      return it == env_.end() ? nullptr : it->second.c_str();
    });
    if (stdio) kit_->SetStdioFds(door_, door_);
    int16_t irq = 4;
    kit_->SerialOpen(1, irq, 8, 0, 0, 0, 0, 1);
    EXPECT_EQ(irq, kFossilAnswer);
    EXPECT_EQ(kit_->SetupNote(), "");
  }

  // Opens a telnet line and reads away the door's offer.
  void OpenTelnet() {
    Open(/*stdio=*/false, /*telnet=*/true);
    ASSERT_EQ(ReadFd(caller_, kOffer.size()), kOffer);
  }

  // WILL ECHO, WILL SUPPRESS-GO-AHEAD, WILL TRANSMIT-BINARY, DO TRANSMIT-BINARY, DO NAWS.
  const std::string kOffer =
      std::string("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00\xff\xfd\x1f", 15);

  int door_ = -1;
  int caller_ = -1;
  std::map<std::string, std::string> env_;
  std::unique_ptr<PosixSerialKit> kit_;
};

TEST_F(SocketLineTest, InheritedLinesCarryBytesAndSpeakTelnetWhenAsked) {
  const std::string offer = kOffer;
  const std::string from_client = std::string("ab\xff\xff\r\0c\r\n", 9);
  struct Case {
    const char* name;
    bool stdio;
    bool telnet;
    std::string want_sent;      // what the client gets from "x\xffy" and the byte FFh
    std::string want_received;  // what the door reads of `from_client`
  } cases[] = {
      // A plain line drops only the NUL after a CR.
      {"fd:N", false, false, "x\xffy\xff", "ab\xff\xff\rc\r\n"},
      {"fd:N with telnet", false, true, offer + "x\xff\xffy\xff\xff", "ab\xff\rc\r"},
      {"stdio", true, false, "x\xffy\xff", "ab\xff\xff\rc\r\n"},
      {"stdio with telnet", true, true, offer + "x\xff\xffy\xff\xff", "ab\xff\rc\r"},
  };
  const int flags_before = fcntl(door_, F_GETFL);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.stdio, c.telnet);
    kit_->SerialSendString("x\xffy");
    EXPECT_EQ(kit_->SerialSendChar(0xff), 1);
    EXPECT_EQ(ReadFd(caller_, c.want_sent.size()), c.want_sent);
    WriteAll(caller_, from_client);
    EXPECT_EQ(ReadKit(*kit_, c.want_received.size()), c.want_received);
    EXPECT_EQ(kit_->SerialDataWaiting(), 0);
    EXPECT_FALSE(kit_->CarrierLostRaised());
    kit_->SerialClose();
    EXPECT_EQ(fcntl(door_, F_GETFL), flags_before);  // left open, blocking again
    EXPECT_FALSE(Readable(caller_, 0));              // and nothing more was sent
  }
}

// Two texts are gathered at once only where sending them one by one would do nothing but
// gather them; where the kit refuses, it has added nothing. On pipes, whose pieces are always
// kSendGatherStream bytes.
TEST(PosixSerialKitStdio, TwoTextsAreGatheredTogetherOnlyWhereSendingWouldOnlyGather) {
  signal(SIGPIPE, SIG_IGN);
  constexpr size_t kPiece = PosixSerialKit::kSendGatherStream;
  const std::string first = "\x1b[1;36m";
  const std::string second = "MODEM\xff";
  const size_t both = first.size() + second.size();
  struct Case {
    const char* name;
    bool telnet;
    size_t before;  // bytes sent first, gathered and not yet written
    bool lost;      // the caller has gone, and the kit has seen it
    bool want_gathered;
  };
  const Case cases[] = {
      {"a plain line", false, 1, false, true},
      {"one byte short of a full piece", false, kPiece - both - 1, false, true},
      {"a full piece with them", false, kPiece - both, false, false},
      {"a telnet line", true, 1, false, false},
      {"a lost line", false, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int to_kit[2], from_kit[2];
    ASSERT_EQ(pipe2(to_kit, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(from_kit, O_CLOEXEC), 0);
    const bool telnet = c.telnet;
    PosixSerialKit kit([telnet](const char* name) -> const char* {
      if (std::string(name) == "TARNWICK_COM1") return kStdioLine;
      if (telnet && std::string(name) == "TARNWICK_TELNET") return "1";
      return nullptr;
    });
    kit.SetStdioFds(to_kit[0], from_kit[1]);
    int16_t irq = 4;
    kit.SerialOpen(1, irq, 8, 0, 0, 0, 0, 0);
    std::string offer;
    while (Readable(from_kit[0], 0)) offer += ReadFd(from_kit[0], 1);
    const std::string before(c.before, 'g');
    kit.SerialSendString(before);
    if (c.lost) {
      close(to_kit[1]);
      to_kit[1] = -1;
      EXPECT_EQ(kit.SerialDataWaiting(), 0);
      ASSERT_TRUE(kit.CarrierLostRaised());
    }
    EXPECT_EQ(kit.SerialGather(first, second), c.want_gathered);
    if (!c.lost) {
      kit.SerialSendPending();
      const std::string want = before + (c.want_gathered ? first + second : "");
      EXPECT_TRUE(ReadFd(from_kit[0], want.size()) == want);
      EXPECT_FALSE(Readable(from_kit[0], 0));
    }
    kit.SerialClose();
    for (int fd : {to_kit[0], to_kit[1], from_kit[0], from_kit[1]}) {
      if (fd >= 0) close(fd);
    }
  }
}

TEST_F(SocketLineTest, TelnetLineWithOnlyNegotiationHasNoDataAndNothingToWaitFor) {
  OpenTelnet();
  // A stock client's answer to the offer, its own offers and a window size.
  const char negotiation[] =
      "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f\xff\xfb\x18\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0";
  WriteAll(caller_, std::string(negotiation, sizeof negotiation - 1));
  ASSERT_TRUE(Readable(kit_->WaitFd(), kPatienceMs));
  EXPECT_EQ(kit_->SerialDataWaiting(), 0);
  EXPECT_FALSE(kit_->CarrierLostRaised());
  EXPECT_EQ(ReadFd(caller_, 3), "\xff\xfe\x18");  // DONT TTYPE; NAWS was asked for
  // Everything was taken: the wait for input blocks instead of waking again and again.
  EXPECT_FALSE(Readable(kit_->WaitFd(), 0));
  EXPECT_EQ(kit_->CallerLineFacts().window_columns, 80);
  EXPECT_EQ(kit_->CallerLineFacts().window_rows, 24);

  // A command split between two sends is still one command.
  WriteAll(caller_, "q\xff");
  EXPECT_EQ(ReadKit(*kit_, 1), "q");
  EXPECT_EQ(kit_->SerialDataWaiting(), 0);
  WriteAll(caller_, "\xfb\x22r");
  EXPECT_EQ(ReadKit(*kit_, 1), "r");
  EXPECT_EQ(ReadFd(caller_, 3), "\xff\xfe\x22");
}

TEST_F(SocketLineTest, FlushInputKeepsTheRestOfACommandFromBecomingKeys) {
  struct Case {
    const char* name;
    std::string before_flush;
    std::string after_flush;
    std::string want_reply;
  } cases[] = {
      {"window size cut in its parameters", std::string("ab\xff\xfa\x1f\x00\x50", 7),
       std::string("\x00\x18\xff\xf0"
                   "c",
                   5),
       ""},
      {"option request cut after its verb", "ab\xff\xfb",
       "\x18"
       "c",
       "\xff\xfe\x18"},
      {"CR LF cut after the CR", "ab\r", "\nc", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenTelnet();
    WriteAll(caller_, c.before_flush);
    ASSERT_EQ(ReadKit(*kit_, 1), "a");
    kit_->SerialFlushInput();
    EXPECT_EQ(kit_->SerialDataWaiting(), 0);
    WriteAll(caller_, c.after_flush);
    EXPECT_EQ(ReadKit(*kit_, 1), "c");
    EXPECT_EQ(kit_->SerialDataWaiting(), 0);
    EXPECT_EQ(ReadFd(caller_, c.want_reply.size()), c.want_reply);
    kit_->SerialClose();
  }
}

// A connected TCP pair on the loopback interface, for what only TCP does (a reset).
bool LoopbackPair(int* door, int* caller) {
  int port = 0;
  const int listener = LoopbackSocket(1, &port);
  if (listener < 0) return false;
  *caller = ConnectToLoopback(port);
  *door = *caller >= 0 ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  close(listener);
  return *caller >= 0 && *door >= 0;
}

TEST(PosixSerialKitSocket, PeerGoneIsLossOfCarrier) {
  signal(SIGPIPE, SIG_IGN);
  enum class End { kClose, kShutdown, kReset };
  struct Case {
    const char* name;
    End end;
    bool by_send;  // else noticed looking for input
  } cases[] = {
      {"peer closed, noticed waiting", End::kClose, false},
      {"peer closed, noticed sending", End::kClose, true},
      {"peer stopped sending, noticed waiting", End::kShutdown, false},
      {"reset, noticed waiting", End::kReset, false},
      {"reset, noticed sending", End::kReset, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int door = -1, caller = -1;
    if (c.end == End::kReset) {
      if (!LoopbackPair(&door, &caller)) GTEST_SKIP() << "no loopback TCP here";
    } else {
      int pair[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
      door = pair[0];
      caller = pair[1];
    }
    const std::string line = "fd:" + std::to_string(door);
    PosixSerialKit kit([&line](const char* name) -> const char* {
      if (std::string(name) == "TARNWICK_COM1") return line.c_str();
      return std::string(name) == "TARNWICK_TELNET" ? "1" : nullptr;
    });
    int16_t irq = 4;
    kit.SerialOpen(1, irq, 8, 0, 0, 0, 0, 0);
    ASSERT_EQ(ReadFd(caller, 15).size(), 15u);  // the offer
    EXPECT_EQ(kit.SerialDataWaiting(), 0);
    EXPECT_FALSE(kit.CarrierLostRaised());

    if (c.end == End::kReset) {
      struct linger abort_close = {1, 0};
      ASSERT_EQ(setsockopt(caller, SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close), 0);
    }
    if (c.end == End::kShutdown) {
      ASSERT_EQ(shutdown(caller, SHUT_WR), 0);
    } else {
      close(caller);
      caller = -1;
    }
    // The far end's news has reached the door's socket before the kit looks.
    ASSERT_TRUE(Readable(door, kPatienceMs));
    if (c.by_send) {
      kit.SerialSendString("anyone there?");
      kit.SerialSendPending();
      if (!kit.CarrierLostRaised()) {  // the first may fit
        kit.SerialSendString("anyone?");
        kit.SerialSendPending();
      }
    } else {
      EXPECT_EQ(kit.SerialDataWaiting(), 0);
    }
    EXPECT_TRUE(kit.CarrierLostRaised());
    EXPECT_EQ(kit.WaitFd(), -1);
    kit.SerialClose();
    close(door);
    if (caller >= 0) close(caller);
  }
}

}  // namespace
}  // namespace tarnwick
