#include "host/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <initializer_list>
#include <iterator>

namespace tarnwick {
namespace {

volatile sig_atomic_t g_ending_signal = 0;
volatile sig_atomic_t g_cpu_limit_signals = 0;
int g_wake_pipe[2] = {-1, -1};

struct RestoreSlot {
  std::atomic<int> fd{-1};
  struct termios saved;
  char reset[128];
  size_t reset_len = 0;
};
RestoreSlot g_slots[4];

struct FlagsSlot {
  std::atomic<int> fd{-1};
  int flags = 0;
};
FlagsSlot g_flag_slots[4];

void OnFatal(int);

void OnEnding(int sig) {
  int saved_errno = errno;
  // The kernel sends SIGXCPU again for every further second of CPU time past the soft limit;
  // a door still running then would soon be killed outright, so it ends now.
  if (sig == SIGXCPU && ++g_cpu_limit_signals > 1) OnFatal(sig);
  if (g_ending_signal == 0) g_ending_signal = sig;
  if (g_wake_pipe[1] >= 0) {
    char byte = 1;
    ssize_t ignored = write(g_wake_pipe[1], &byte, 1);
    (void)ignored;
  }
  errno = saved_errno;
}

void OnFatal(int) {
  RestoreAllTerminals();
  _exit(0);
}

// A fatal signal's handler. One the process met itself (a bad access, a trap, its own abort)
// ends it at once; one another process sent with kill() is a request to end like any other,
// and the call ends with its record.
void OnFatalSignal(int sig, siginfo_t* info, void*) {
  const bool sent = info != nullptr && info->si_code <= 0 && info->si_pid != getpid();
  if (sent) {
    OnEnding(sig);
  } else {
    OnFatal(sig);
  }
}

// Signals whose default action ends the process, sorted by what the door makes of them.
// Ending: the process is asked to end (by a user, a host, a timer or a resource limit); the door
// ends the call at its next step as after SIGTERM. Fatal: the process itself is broken (a bad
// access, a bad instruction, a trap, a bad system call) and cannot be trusted to go on, so the
// terminals are restored and it ends at once. Real-time signals are ending too.
constexpr int kEndingSignals[] = {SIGHUP,    SIGINT,  SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGPWR};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS,  SIGFPE, SIGILL,
                                 SIGABRT, SIGTRAP, SIGSYS, SIGSTKFLT};

}  // namespace

void InstallSignalHandlers() {
  if (g_wake_pipe[0] < 0) {
    if (pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      g_wake_pipe[0] = g_wake_pipe[1] = -1;
    }
  }
  struct sigaction action;
  memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnEnding;  // no SA_RESTART: a blocked call returns with EINTR
  for (int sig : kEndingSignals) sigaction(sig, &action, nullptr);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaction(sig, &action, nullptr);

  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, nullptr);

  // No SA_RESETHAND: a signal sent again must find the handler again. A fault inside the
  // handler itself meets its own signal blocked, and the kernel ends the process outright.
  struct sigaction fatal;
  memset(&fatal, 0, sizeof fatal);
  sigemptyset(&fatal.sa_mask);
  fatal.sa_sigaction = OnFatalSignal;
  fatal.sa_flags = SA_SIGINFO;
  for (int sig : kFatalSignals) sigaction(sig, &fatal, nullptr);

  // A process may start with signals blocked (the mask outlives exec): the door must hear
  // every signal it handles, one already pending included.
  sigset_t handled;
  sigemptyset(&handled);
  for (int sig : kEndingSignals) sigaddset(&handled, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&handled, sig);
  for (int sig : kFatalSignals) sigaddset(&handled, sig);
  sigprocmask(SIG_UNBLOCK, &handled, nullptr);
}

void DefaultSignalHandlers() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_handler = SIG_DFL;
  for (int sig : kEndingSignals) sigaction(sig, &action, nullptr);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaction(sig, &action, nullptr);
  for (int sig : kFatalSignals) sigaction(sig, &action, nullptr);
}

int EndingSignal() { return g_ending_signal; }

std::string EndingSignalName(int sig) {
  const char* name = sigabbrev_np(sig);
  return name ? std::string("SIG") + name : std::to_string(sig);
}

bool IsHangUpSignal(int sig) { return sig == SIGHUP || sig == SIGTERM || sig == SIGINT; }

bool HangupRequested() { return g_ending_signal != 0; }

int SignalWakeFd() { return g_wake_pipe[0]; }

void ClearHangupForTesting() {
  g_ending_signal = 0;
  g_cpu_limit_signals = 0;
  char drain[64];
  if (g_wake_pipe[0] >= 0) {
    while (read(g_wake_pipe[0], drain, sizeof drain) > 0) {
    }
  }
}

void RegisterTerminalRestore(int fd, const struct termios& saved, const char* reset_text) {
  for (RestoreSlot& slot : g_slots) {
    if (slot.fd.load() == fd) slot.fd.store(-1);
  }
  for (RestoreSlot& slot : g_slots) {
    if (slot.fd.load() != -1) continue;
    slot.saved = saved;
    size_t len = reset_text ? strlen(reset_text) : 0;
    if (len > sizeof slot.reset - 1) len = sizeof slot.reset - 1;
    if (len) memcpy(slot.reset, reset_text, len);
    slot.reset_len = len;
    slot.fd.store(fd);
    return;
  }
}

void UnregisterTerminalRestore(int fd) {
  for (RestoreSlot& slot : g_slots) {
    if (slot.fd.load() == fd) slot.fd.store(-1);
  }
}

void RegisterFlagsRestore(int fd, int flags) {
  for (FlagsSlot& slot : g_flag_slots) {
    if (slot.fd.load() != -1) continue;
    slot.flags = flags;
    slot.fd.store(fd);
    return;
  }
}

void UnregisterFlagsRestore(int fd) {
  for (FlagsSlot& slot : g_flag_slots) {
    if (slot.fd.load() == fd) slot.fd.store(-1);
  }
}

void RestoreAllTerminals() {
  for (int i = static_cast<int>(std::size(g_flag_slots)) - 1; i >= 0; --i) {
    const int fd = g_flag_slots[i].fd.load();
    if (fd >= 0) fcntl(fd, F_SETFL, g_flag_slots[i].flags);
  }
  for (RestoreSlot& slot : g_slots) {
    int fd = slot.fd.load();
    if (fd < 0) continue;
    if (slot.reset_len) {
      ssize_t ignored = write(fd, slot.reset, slot.reset_len);
      (void)ignored;
    }
    tcsetattr(fd, TCSANOW, &slot.saved);
  }
}

}  // namespace tarnwick
