#include "platform/posix_serial_kit.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "platform/serial_line_settings.h"
#include "platform/signals.h"

namespace tarnwick {
namespace {

constexpr int16_t kFossilAnswer = 0x1954;
constexpr int kPatienceMs = 5000;  // how long a test waits for bytes that should come at once

bool Readable(int fd, int timeout_ms) {
  struct pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) > 0;
}

// Reads up to `want` bytes from a descriptor, waiting for each.
std::string ReadFd(int fd, size_t want) {
  std::string got;
  char chunk[4096];
  while (got.size() < want && Readable(fd, kPatienceMs)) {
    ssize_t n = read(fd, chunk, std::min(sizeof chunk, want - got.size()));
    if (n <= 0) break;
    got.append(chunk, static_cast<size_t>(n));
  }
  return got;
}

// Reads up to `want` bytes through the kit, the way the door does: ask, wait on WaitFd, ask.
std::string ReadKit(PosixSerialKit& kit, size_t want) {
  std::string got;
  while (got.size() < want) {
    if (kit.SerialDataWaiting()) {
      got.push_back(static_cast<char>(kit.SerialReadChar()));
    } else if (kit.WaitFd() < 0 || !Readable(kit.WaitFd(), kPatienceMs)) {
      break;
    }
  }
  return got;
}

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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenDirect(c.speed, c.data_bits, c.parity, c.handshake);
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
  };
  struct Case {
    int16_t port;
    int16_t fossil;
    int16_t want_irq;
  } cases[] = {
      {1, 1, kFossilAnswer},
      {1, 0, 7},  // a direct open never writes the answer
      {2, 1, 7},  // the device cannot be opened
      {3, 1, 7},  // a plain file is no line
      {5, 1, 7},  // port 5 names no device
      {0, 1, 7},  // port 0 opens nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "port " << c.port << " fossil " << c.fossil);
    PosixSerialKit kit([&env](const char* name) -> const char* {
      auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    });
    int16_t irq = 7;
    kit.SerialOpen(c.port, irq, 8, 0, 0, 0, 0, c.fossil);
    EXPECT_EQ(irq, c.want_irq);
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

TEST_F(PtyKitTest, WaitFdWakesForBytesAndForTheCarrierCheck) {
  kit_->SetCarrierCheckMs(300, /*every_line=*/true);
  OpenDirect();
  int wait_fd = kit_->WaitFd();
  ASSERT_GE(wait_fd, 0);
  EXPECT_NE(wait_fd, slave_);
  // The check timer wakes the wait with nothing to read; asking clears the wake.
  ASSERT_TRUE(Readable(wait_fd, kPatienceMs));
  EXPECT_EQ(kit_->SerialDataWaiting(), 0);
  EXPECT_FALSE(Readable(wait_fd, 0));
  EXPECT_FALSE(kit_->CarrierLostRaised());
  WriteAll(master_, "k");
  EXPECT_EQ(ReadKit(*kit_, 1), "k");
  kit_->SerialClose();
  EXPECT_EQ(kit_->WaitFd(), -1);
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
  EXPECT_EQ(ReadFd(pair[1], 6), "pong\r\n");

  kit.SerialClose();
  EXPECT_EQ(fcntl(pair[0], F_GETFL), flags_before);  // open, and blocking again
  close(pair[0]);
  close(pair[1]);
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

    if (c.close_input) close(to_kit[1]); else close(from_kit[0]);
    if (c.by_send) {
      kit.SerialSendString("anyone?");
    } else {
      EXPECT_EQ(kit.SerialDataWaiting(), 0);
    }
    EXPECT_TRUE(kit.CarrierLostRaised());
    kit.SerialClose();
    close(to_kit[0]);
    close(from_kit[1]);
    if (c.close_input) close(from_kit[0]); else close(to_kit[1]);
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

}  // namespace
}  // namespace tarnwick
