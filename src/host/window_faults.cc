#include "host/window_faults.h"

#include <setjmp.h>
#include <signal.h>
#include <string.h>

#include <atomic>

namespace tarnwick {
namespace {

// The claim is the process's (a handler is), the window and the jump target the thread's: a
// fault is delivered to the thread that touched the page, and only that thread's own run may
// jump. Initial-exec: the handler reads them without a call that could allocate.
std::atomic<bool> g_claimed{false};
struct sigaction g_previous;
thread_local const char* volatile g_window_begin __attribute__((tls_model("initial-exec"))) =
    nullptr;
thread_local volatile size_t g_window_length __attribute__((tls_model("initial-exec"))) = 0;
// Where a fault in the window jumps to; set only while RunCatchingWindowFaults runs `op`.
thread_local sigjmp_buf* volatile g_recover __attribute__((tls_model("initial-exec"))) = nullptr;

void OnBusFault(int sig, siginfo_t* info, void* context) {
  sigjmp_buf* recover = g_recover;
  const char* at = static_cast<const char*>(info->si_addr);
  const char* begin = g_window_begin;
  // si_code > 0: the process met the fault itself (kill() and sigqueue() give 0 or less).
  if (recover != nullptr && info->si_code > 0 && begin != nullptr && at >= begin &&
      static_cast<size_t>(at - begin) < g_window_length) {
    g_recover = nullptr;
    siglongjmp(*recover, 1);
  }
  // Not a fault in the window: what would have happened without the claim.
  if (g_previous.sa_flags & SA_SIGINFO) {
    g_previous.sa_sigaction(sig, info, context);
    return;
  }
  if (g_previous.sa_handler == SIG_IGN) return;
  if (g_previous.sa_handler != SIG_DFL) {
    g_previous.sa_handler(sig);
    return;
  }
  // The default action: put it back. A fault comes again as the instruction runs again; a
  // signal that was sent is sent again.
  sigaction(SIGBUS, &g_previous, nullptr);
  if (info->si_code <= 0) raise(sig);
}

}  // namespace

bool ClaimWindowFaults() {
  bool unclaimed = false;
  if (!g_claimed.compare_exchange_strong(unclaimed, true)) return false;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_sigaction = OnBusFault;
  action.sa_flags = SA_SIGINFO;
  g_window_begin = nullptr;
  g_window_length = 0;
  if (sigaction(SIGBUS, &action, &g_previous) != 0) {
    g_claimed = false;
    return false;
  }
  return true;
}

void ReleaseWindowFaults() {
  if (!g_claimed) return;
  g_window_begin = nullptr;
  g_window_length = 0;
  sigaction(SIGBUS, &g_previous, nullptr);
  g_claimed = false;
}

void SetFaultWindow(const void* begin, size_t length) {
  g_window_length = 0;
  g_window_begin = static_cast<const char*>(begin);
  g_window_length = begin == nullptr ? 0 : length;
}

bool RunCatchingWindowFaults(void (*op)(void*), void* arg) {
  // Built before the jump point, so a jump back leaves it alive; it clears the jump at every
  // way out, an exception from `op` included.
  struct ClearRecover {
    ~ClearRecover() { g_recover = nullptr; }
  } clear;
  sigjmp_buf recover;
  // The signal mask is not saved (that would be a system call every run); a jump from the
  // handler leaves SIGBUS blocked, so it is unblocked here.
  if (sigsetjmp(recover, 0) != 0) {
    sigset_t bus;
    sigemptyset(&bus);
    sigaddset(&bus, SIGBUS);
    sigprocmask(SIG_UNBLOCK, &bus, nullptr);
    return false;
  }
  g_recover = &recover;
  op(arg);
  return true;
}

}  // namespace tarnwick
