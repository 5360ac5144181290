#ifndef TARNWICK_HOST_QUIET_THREAD_H_
#define TARNWICK_HOST_QUIET_THREAD_H_

#include <pthread.h>

#include <cstddef>

namespace tarnwick {

// The least stack a quiet thread is given: enough for a loop that waits for work and makes
// system calls, small enough that a limit on the address space is no reason for it to fail.
constexpr size_t kQuietThreadStack = size_t{64} << 10;

// Starts `run(arg)` on a thread of its own that takes none of the process's asynchronous
// signals: it starts with all of them blocked, so every one goes to the threads there were and
// the door's signal handling (host/signals.h) never runs on it. Only the faults it meets
// itself (SIGBUS, SIGSEGV, SIGFPE, SIGILL) come to it. Its stack is `stack_size` bytes, or the
// system's least if that is more. The caller's own signal mask is left as it was. False, with
// no thread started, when one cannot be; the caller then does the work itself. The caller
// joins the thread.
bool StartQuietThread(pthread_t& thread, void* (*run)(void*), void* arg,
                      size_t stack_size = kQuietThreadStack);

}  // namespace tarnwick

#endif  // TARNWICK_HOST_QUIET_THREAD_H_
