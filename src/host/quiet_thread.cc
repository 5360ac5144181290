#include "host/quiet_thread.h"

#include <limits.h>
#include <signal.h>

#include <algorithm>

namespace tarnwick {

bool StartQuietThread(pthread_t& thread, void* (*run)(void*), void* arg, size_t stack_size) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  bool started = false;
  if (pthread_attr_setstacksize(&attributes, std::max<size_t>(stack_size, PTHREAD_STACK_MIN)) ==
      0) {
    // A new thread starts with the mask of the thread that made it: block everything but the
    // faults a thread raises itself around the start, then give this thread its own mask back.
    sigset_t quiet;
    sigfillset(&quiet);
    for (int fault : {SIGBUS, SIGSEGV, SIGFPE, SIGILL}) sigdelset(&quiet, fault);
    sigset_t before;
    if (pthread_sigmask(SIG_BLOCK, &quiet, &before) == 0) {
      started = pthread_create(&thread, &attributes, run, arg) == 0;
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
  }
  pthread_attr_destroy(&attributes);
  return started;
}

}  // namespace tarnwick
