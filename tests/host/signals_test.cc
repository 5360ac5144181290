// Every signal whose default action ends the process is handled: ending ones are recorded for
// the door to act on, fatal ones give the terminals back and end with status 0 at once.
#include "host/signals.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace tarnwick {
namespace {

// Runs `child` in a child process with the handlers installed and a pty's slave registered for
// restore and put in raw mode. Returns the child's exit status, or -1 when a signal ended it;
// `restored` tells whether the slave has its original modes afterwards.
int RunChild(void (*child)(), bool* restored) {
  int master = -1, slave = -1;
  EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct termios original;
  tcgetattr(slave, &original);
  const pid_t pid = fork();
  if (pid == 0) {
    InstallSignalHandlers();
    RegisterTerminalRestore(slave, original, nullptr);
    struct termios raw = original;
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    child();
    _exit(100);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  struct termios now;
  tcgetattr(slave, &now);
  *restored = now.c_lflag == original.c_lflag && now.c_iflag == original.c_iflag &&
              now.c_oflag == original.c_oflag;
  close(master);
  close(slave);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int g_signal = 0;

TEST(Signals, EndingSignalsAreRecordedForTheDoor) {
  const int rt = SIGRTMIN + 3;
  for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                  SIGXCPU, SIGXFSZ, SIGPOLL, SIGPWR, rt}) {
    SCOPED_TRACE(strsignal(sig));
    g_signal = sig;
    bool restored = false;
    // The handler returns: the child goes on and reports what it saw; a second signal of
    // another kind does not replace the first.
    const int status = RunChild(
        [] {
          raise(g_signal);
          raise(SIGTERM);
          char byte;
          const bool woken = read(SignalWakeFd(), &byte, 1) == 1;
          _exit(EndingSignal() == g_signal && HangupRequested() && woken ? 0 : 1);
        },
        &restored);
    EXPECT_EQ(status, 0);
  }
}

TEST(Signals, FatalSignalsRestoreTheTerminalsAndEndWithStatusZero) {
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGSTKFLT}) {
    SCOPED_TRACE(strsignal(sig));
    g_signal = sig;
    bool restored = false;
    EXPECT_EQ(RunChild([] { raise(g_signal); }, &restored), 0);
    EXPECT_TRUE(restored);
  }
}

TEST(Signals, ASecondCpuLimitSignalEndsAtOnce) {
  bool restored = false;
  const int status = RunChild(
      [] {
        raise(SIGXCPU);
        if (EndingSignal() != SIGXCPU) _exit(1);
        raise(SIGXCPU);
        _exit(2);
      },
      &restored);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(restored);
}

}  // namespace
}  // namespace tarnwick
