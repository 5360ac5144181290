#include "screen/posix_keyboard.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fakes/fake_clock.h"
#include "host/signals.h"
#include "line/posix_input_wait.h"

namespace tarnwick {
namespace {

std::string Scan(int code) { return std::string{'\0', static_cast<char>(code)}; }

bool SameSettings(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

double Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Reads keys the way the door does: ask without waiting, and wait as the keyboard says
// between asks. Stops after `count` keys or when nothing comes for two seconds.
std::vector<std::string> ReadKeys(PosixKeyboard& keyboard, size_t count) {
  PosixInputWait wait;
  std::vector<std::string> keys;
  double give_up = Now() + 2.0;
  while (keys.size() < count && Now() < give_up) {
    std::string key = keyboard.ReadNoWait();
    if (!key.empty()) {
      keys.push_back(key);
      continue;
    }
    int timeout = keyboard.WaitTimeoutMs();
    wait.Wait(keyboard.WaitFd(), -1, timeout < 0 || timeout > 200 ? 200 : timeout);
  }
  return keys;
}

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    ASSERT_EQ(tcgetattr(slave_, &cooked_), 0);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
    close(slave_);
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  struct termios Current() {
    struct termios now;
    EXPECT_EQ(tcgetattr(slave_, &now), 0);
    return now;
  }

  int master_ = -1;
  int slave_ = -1;
  struct termios cooked_;
};

TEST_F(PtyTest, RawModeIsAppliedAndRestoredExactly) {
  {
    PosixKeyboard keyboard(slave_);
    EXPECT_TRUE(keyboard.raw());
    struct termios raw = Current();
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP), 0u);
    EXPECT_EQ(raw.c_oflag, cooked_.c_oflag);  // output processing is left alone
    EXPECT_EQ(raw.c_cflag, cooked_.c_cflag);
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    keyboard.Restore();
    EXPECT_FALSE(keyboard.raw());
    EXPECT_TRUE(SameSettings(Current(), cooked_));
    keyboard.Restore();
    EXPECT_TRUE(SameSettings(Current(), cooked_));
  }
  {
    PosixKeyboard keyboard(slave_);
    EXPECT_FALSE(SameSettings(Current(), cooked_));
  }
  EXPECT_TRUE(SameSettings(Current(), cooked_));  // the destructor restores too
}

// The settings are registered before the first change, so the fatal-signal path gives the
// terminal back even while the keyboard is still in use.
TEST_F(PtyTest, FatalSignalPathRestoresTheTerminal) {
  PosixKeyboard keyboard(slave_);
  ASSERT_FALSE(SameSettings(Current(), cooked_));
  RestoreAllTerminals();
  EXPECT_TRUE(SameSettings(Current(), cooked_));
}

TEST_F(PtyTest, BytesAndSequencesBecomeKeys) {
  PosixKeyboard keyboard(slave_);
  Type(
      "a\r\x03\x7f\b\x1b[A\x1bOP\x1b[15~\x1b[1;5D\x1b[3~\x1b[E"
      "z");
  std::vector<std::string> want = {"a",      "\r",     "\x03",   "\x7f",   "\b", Scan(72),
                                   Scan(59), Scan(63), Scan(75), Scan(83), "z"};
  EXPECT_EQ(ReadKeys(keyboard, want.size()), want);
  EXPECT_EQ(keyboard.ReadNoWait(), "");
  EXPECT_EQ(keyboard.WaitTimeoutMs(), -1);
}

TEST_F(PtyTest, LoneEscapeIsTheKeyEscAfterAShortWait) {
  PosixKeyboard keyboard(slave_, /*esc_timeout_ms=*/30);
  Type("\x1b");
  // Until the byte is read, and then for the short wait, no key is given.
  PosixInputWait wait;
  wait.Wait(keyboard.WaitFd(), -1, 2000);
  EXPECT_EQ(keyboard.ReadNoWait(), "");
  int timeout = keyboard.WaitTimeoutMs();
  EXPECT_GT(timeout, 0);
  EXPECT_LE(timeout, 30);
  EXPECT_EQ(ReadKeys(keyboard, 1), std::vector<std::string>{"\x1b"});
  EXPECT_EQ(keyboard.WaitTimeoutMs(), -1);

  Type("\x1b");
  wait.Wait(keyboard.WaitFd(), -1, 2000);
  EXPECT_EQ(keyboard.ReadNoWait(), "");
  Type("[B");  // the rest of the sequence arrives within the wait
  EXPECT_EQ(ReadKeys(keyboard, 1), std::vector<std::string>{Scan(80)});
}

// The ESC delay is measured on the keyboard's clock: however long the real wait, a lone ESC
// becomes the key only once the clock says the delay is over, and a sequence whose rest comes
// late on the clock is two keys.
TEST_F(PtyTest, EscapeDelayIsTimedOnTheClock) {
  FakeClock clock;
  PosixKeyboard keyboard(slave_, /*esc_timeout_ms=*/50, clock);
  PosixInputWait wait;
  Type("\x1b");
  wait.Wait(keyboard.WaitFd(), -1, 2000);
  EXPECT_EQ(keyboard.ReadNoWait(), "");
  EXPECT_EQ(keyboard.WaitTimeoutMs(), 50);
  clock.Advance(0.030);
  EXPECT_EQ(keyboard.ReadNoWait(), "");
  EXPECT_EQ(keyboard.WaitTimeoutMs(), 20);
  clock.Advance(0.020);
  EXPECT_EQ(keyboard.ReadNoWait(), "\x1b");
  EXPECT_EQ(keyboard.WaitTimeoutMs(), -1);

  Type("\x1b");
  wait.Wait(keyboard.WaitFd(), -1, 2000);
  EXPECT_EQ(keyboard.ReadNoWait(), "");
  clock.Advance(0.049);
  Type("[A");  // in time: one cursor key
  wait.Wait(keyboard.WaitFd(), -1, 2000);
  EXPECT_EQ(keyboard.ReadNoWait(), Scan(72));

  Type("\x1b");
  wait.Wait(keyboard.WaitFd(), -1, 2000);
  EXPECT_EQ(keyboard.ReadNoWait(), "");
  clock.Advance(0.5);  // too late: ESC, then the rest as keys of their own
  EXPECT_EQ(keyboard.ReadNoWait(), "\x1b");
  Type("[A");
  wait.Wait(keyboard.WaitFd(), -1, 2000);
  EXPECT_EQ(keyboard.ReadNoWait(), "[");
  EXPECT_EQ(keyboard.ReadNoWait(), "A");
}

TEST_F(PtyTest, HangUpEndsTheKeyboardWithoutSpinning) {
  PosixKeyboard keyboard(slave_);
  Type("q");
  EXPECT_EQ(ReadKeys(keyboard, 1), std::vector<std::string>{"q"});
  close(master_);
  master_ = -1;
  EXPECT_EQ(keyboard.ReadNoWait(), "");
  EXPECT_EQ(keyboard.WaitFd(), -1);
}

TEST(PosixKeyboardTest, InputThatIsNotATerminalIsReadAsItIs) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  PosixKeyboard keyboard(fds[0]);
  EXPECT_FALSE(keyboard.raw());
  ASSERT_EQ(write(fds[1], "x\x1b", 2), 2);
  close(fds[1]);
  // At the end of input a pending ESC is the key ESC at once: no more bytes can follow.
  EXPECT_EQ(ReadKeys(keyboard, 2), (std::vector<std::string>{"x", "\x1b"}));
  EXPECT_EQ(keyboard.ReadNoWait(), "");
  EXPECT_EQ(keyboard.WaitFd(), -1);
  close(fds[0]);
}

}  // namespace
}  // namespace tarnwick
