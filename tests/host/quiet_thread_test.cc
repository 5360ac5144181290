#include "host/quiet_thread.h"

#include <signal.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

void* ReadMask(void* mask) {
  pthread_sigmask(SIG_SETMASK, nullptr, static_cast<sigset_t*>(mask));
  return nullptr;
}

// The thread starts with every signal blocked but the faults it can meet itself, and the
// starting thread keeps the mask it had (here: one signal blocked, the rest not).
TEST(QuietThread, TakesOnlyTheFaultsItMeetsItself) {
  sigset_t usr2;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  sigset_t before;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr2, &before), 0);
  sigset_t seen;
  sigemptyset(&seen);
  pthread_t thread;
  ASSERT_TRUE(StartQuietThread(thread, &ReadMask, &seen));
  pthread_join(thread, nullptr);
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, &before, &after);
  for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGALRM, SIGCHLD, SIGPIPE,
                  SIGRTMIN}) {
    EXPECT_TRUE(sigismember(&seen, sig)) << sig;
    EXPECT_FALSE(sigismember(&after, sig)) << sig;
  }
  for (int sig : {SIGBUS, SIGSEGV, SIGFPE, SIGILL}) EXPECT_FALSE(sigismember(&seen, sig)) << sig;
  EXPECT_TRUE(sigismember(&after, SIGUSR2));
}

}  // namespace
}  // namespace tarnwick
