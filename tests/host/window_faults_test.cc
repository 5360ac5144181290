// A read of a mapped page that its file no longer holds raises SIGBUS: inside the window and a
// run, the run is abandoned and the program goes on; anywhere else the signal does what it did
// before the claim.
#include "host/window_faults.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "host/signals.h"

namespace tarnwick {
namespace {

// Two pages of a file mapped, then the file cut to nothing: reading either page faults.
struct CutMapping {
  CutMapping() {
    fd = memfd_create("cut", MFD_CLOEXEC);
    size = 2 * static_cast<size_t>(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    bytes = static_cast<char*>(mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0));
    EXPECT_NE(bytes, MAP_FAILED);
    EXPECT_EQ(ftruncate(fd, 0), 0);
  }
  ~CutMapping() {
    munmap(bytes, size);
    close(fd);
  }
  int fd = -1;
  size_t size = 0;
  char* bytes = nullptr;
};

void ReadLastByte(void* arg) {
  const CutMapping& cut = *static_cast<const CutMapping*>(arg);
  const volatile char* last = cut.bytes + cut.size - 1;
  (void)*last;
}
void DoNothing(void*) {}
void Throw(void*) { throw 7; }

TEST(WindowFaults, AFaultInTheWindowAbandonsTheRunAndNothingElse) {
  ASSERT_TRUE(ClaimWindowFaults());
  EXPECT_FALSE(ClaimWindowFaults());
  {
    CutMapping cut;
    SetFaultWindow(cut.bytes, cut.size);
    // Again and again: the signal is not left blocked after a jump out of its handler.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(RunCatchingWindowFaults(&ReadLastByte, &cut));
    EXPECT_TRUE(RunCatchingWindowFaults(&DoNothing, nullptr));
    EXPECT_THROW(RunCatchingWindowFaults(&Throw, nullptr), int);
    EXPECT_FALSE(RunCatchingWindowFaults(&ReadLastByte, &cut));
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, SIGBUS));
    SetFaultWindow(nullptr, 0);
  }
  ReleaseWindowFaults();
  ASSERT_TRUE(ClaimWindowFaults());
  ReleaseWindowFaults();
}

// The window and the run are the thread's own: a search may run wholly on a thread that is not
// the main one, and the fault comes to the thread that touched the page.
TEST(WindowFaults, AThreadCatchesTheFaultsOfItsOwnWindow) {
  ASSERT_TRUE(ClaimWindowFaults());
  {
    CutMapping cut;
    int caught = 0;
    std::thread reader([&] {
      SetFaultWindow(cut.bytes, cut.size);
      for (int i = 0; i < 3; ++i) caught += RunCatchingWindowFaults(&ReadLastByte, &cut) ? 0 : 1;
      if (RunCatchingWindowFaults(&DoNothing, nullptr)) caught += 10;
      SetFaultWindow(nullptr, 0);
    });
    reader.join();
    EXPECT_EQ(caught, 13);
  }
  ReleaseWindowFaults();
}

// How a child that meets `fault` ends, with the door's signal handlers or without them, and
// claimed with a window elsewhere or not: its exit status, or 1000 + the signal that killed it.
int ChildEnding(bool door_handlers, bool claimed, void (*fault)(CutMapping&)) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (door_handlers) InstallSignalHandlers();
    CutMapping window;
    CutMapping elsewhere;
    if (claimed) {
      if (!ClaimWindowFaults()) _exit(50);
      SetFaultWindow(window.bytes, window.size);
    }
    fault(elsewhere);
    _exit(EndingSignal() == SIGBUS ? 60 : 61);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

TEST(WindowFaults, OtherBusSignalsGoWhereTheyWentBefore) {
  auto fault_outside = [](CutMapping& elsewhere) { ReadLastByte(&elsewhere); };
  // Sent by another process.
  auto sent = [](CutMapping&) {
    const pid_t me = getpid();
    const pid_t sender = fork();
    if (sender == 0) {
      kill(me, SIGBUS);
      _exit(0);
    }
    waitpid(sender, nullptr, 0);
  };
  // A fault in the window but outside a run is no fault of the window's either.
  auto outside_a_run = [](CutMapping&) {
    CutMapping inside;
    SetFaultWindow(inside.bytes, inside.size);
    ReadLastByte(&inside);
  };
  // A fault of another thread in this thread's window, while this one is in a run: not the
  // other thread's window, and no jump to this thread's stack.
  auto in_another_threads_window = [](CutMapping&) {
    CutMapping inside;
    SetFaultWindow(inside.bytes, inside.size);
    RunCatchingWindowFaults(
        [](void* arg) { std::thread([arg] { ReadLastByte(arg); }).join(); }, &inside);
  };
  for (bool door_handlers : {false, true}) {
    SCOPED_TRACE(door_handlers ? "the door's handlers" : "no handlers");
    EXPECT_EQ(ChildEnding(door_handlers, true, fault_outside),
              ChildEnding(door_handlers, false, fault_outside));
    EXPECT_EQ(ChildEnding(door_handlers, true, in_another_threads_window),
              ChildEnding(door_handlers, false, fault_outside));
    EXPECT_EQ(ChildEnding(door_handlers, true, sent), ChildEnding(door_handlers, false, sent));
  }
  // With the door's handlers, a fault of its own ends it at once with status 0 (the terminals
  // given back); one sent by kill() is an ending signal it acts on at its next step. (Without
  // them the default action ends it by the signal, or a sanitizer's handler reports it.)
  EXPECT_EQ(ChildEnding(true, true, fault_outside), 0);
  EXPECT_EQ(ChildEnding(true, true, outside_a_run), 0);
  EXPECT_EQ(ChildEnding(true, true, sent), 60);
  EXPECT_NE(ChildEnding(false, true, fault_outside), 60);
}

}  // namespace
}  // namespace tarnwick
