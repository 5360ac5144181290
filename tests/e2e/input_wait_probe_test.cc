// The probe that tells when a process waits to read a file (or to write to it), tried on child
// processes parked in each kind of kernel wait.
#include "e2e/input_wait_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "e2e/child_process.h"

namespace tarnwick {
namespace {

// The number of the system call `pid` is blocked in, or -1.
long BlockedCall(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  if (!(in >> number)) return -1;
  return number;
}

bool CanSeeSystemCalls() {
  std::ifstream in("/proc/self/syscall");
  std::string text;
  return static_cast<bool>(in >> text);
}

struct Pipe {
  Pipe() {
    if (pipe2(fds, O_CLOEXEC) != 0) fds[0] = fds[1] = -1;
  }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  int fds[2];
};

TEST(InputWaitProbe, TellsAWaitToReadFromEveryOtherWait) {
  if (!CanSeeSystemCalls()) GTEST_SKIP() << "/proc/<pid>/syscall cannot be read here";
  Pipe watched;    // the child waits to read this (or, below, to write to it)
  Pipe beside;     // watched in the same poll
  Pipe unwatched;  // never watched
  int epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  ASSERT_GE(epoll_fd, 0);
  struct epoll_event event {};
  event.events = EPOLLIN;
  ASSERT_EQ(epoll_ctl(epoll_fd, EPOLL_CTL_ADD, watched.fds[0], &event), 0);

  enum Wait {
    kPoll,
    kPpoll,
    kSelect,
    kEpollWait,
    kPollOnEpoll,
    kPollForWriting,
    kSelectForWriting,
    kSleep
  };
  struct Case {
    const char* name;
    Wait wait;
    long call;     // the system call the child is parked in
    bool reading;  // whether it waits to read `watched`
    bool writing;  // whether it waits to write to `watched`'s read end
  };
  const Case cases[] = {
      {"poll", kPoll, SYS_poll, true, false},
      {"ppoll", kPpoll, SYS_ppoll, true, false},
      {"select", kSelect, SYS_select, true, false},
      {"epoll_wait", kEpollWait, SYS_epoll_wait, true, false},
      {"poll on an epoll descriptor", kPollOnEpoll, SYS_poll, true, false},
      {"poll for writing", kPollForWriting, SYS_poll, false, true},
      {"select for writing", kSelectForWriting, SYS_select, false, true},
      {"nanosleep", kSleep, SYS_nanosleep, false, false},
  };
  const int in = watched.fds[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Only system calls from here on: the test process has threads.
      struct pollfd reading[2] = {{beside.fds[0], POLLIN, 0}, {in, POLLIN, 0}};
      struct pollfd on_epoll = {epoll_fd, POLLIN, 0};
      // A pipe's read end is never writable: the child stays in this wait.
      struct pollfd writing = {in, POLLOUT, 0};
      struct timespec long_time = {3600, 0};
      fd_set only_in;  // the read set of kSelect, the write set of kSelectForWriting
      FD_ZERO(&only_in);
      FD_SET(in, &only_in);
      struct epoll_event got;
      switch (c.wait) {
        case kPoll: syscall(SYS_poll, reading, 2, -1); break;
        case kPpoll: syscall(SYS_ppoll, reading, 2, nullptr, nullptr, 8); break;
        case kSelect: syscall(SYS_select, in + 1, &only_in, nullptr, nullptr, nullptr); break;
        case kEpollWait: syscall(SYS_epoll_wait, epoll_fd, &got, 1, -1); break;
        case kPollOnEpoll: syscall(SYS_poll, &on_epoll, 1, -1); break;
        case kPollForWriting: syscall(SYS_poll, &writing, 1, -1); break;
        case kSelectForWriting:
          syscall(SYS_select, in + 1, nullptr, &only_in, nullptr, nullptr);
          break;
        case kSleep: syscall(SYS_nanosleep, &long_time, nullptr); break;
      }
      _exit(0);
    }
    EXPECT_TRUE(WaitUntil([&] { return BlockedCall(pid) == c.call; }, 10));
    EXPECT_EQ(ProbeInputWait(pid, FileIdOfDescriptor(in)),
              c.reading ? InputWaitState::kWaiting : InputWaitState::kElsewhere);
    EXPECT_EQ(ProbeInputWait(pid, FileIdOfDescriptor(unwatched.fds[0])),
              InputWaitState::kElsewhere);
    EXPECT_EQ(WaitUntilWaitingToRead(pid, FileIdOfDescriptor(in), 0.1), c.reading);
    EXPECT_EQ(ProbeFileWait(pid, FileIdOfDescriptor(in), FileWait::kWriting),
              c.writing ? InputWaitState::kWaiting : InputWaitState::kElsewhere);
    EXPECT_EQ(WaitUntilWaitingToWrite(pid, FileIdOfDescriptor(in), 0.1), c.writing);
    kill(pid, SIGKILL);
    int status;
    // A zombie waits for nothing, and neither does a process that is gone.
    EXPECT_TRUE(WaitUntil(
        [&] { return ProbeInputWait(pid, FileIdOfDescriptor(in)) == InputWaitState::kGone; }, 10));
    EXPECT_FALSE(WaitUntilWaitingToRead(pid, FileIdOfDescriptor(in), 10));
    waitpid(pid, &status, 0);
    EXPECT_EQ(ProbeInputWait(pid, FileIdOfDescriptor(in)), InputWaitState::kGone);
  }
  close(epoll_fd);
}

// A wait in a grandchild counts for the process the test started (a script that runs the
// door), and bytes not read yet mean the wait is not the one for the next answer.
TEST(InputWaitProbe, LooksDownTheProcessTreeAndAtUnreadBytes) {
  if (!CanSeeSystemCalls()) GTEST_SKIP() << "/proc/<pid>/syscall cannot be read here";
  Pipe line;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (fork() == 0) {
      struct pollfd p = {line.fds[0], POLLIN, 0};
      syscall(SYS_poll, &p, 1, -1);
      _exit(0);
    }
    struct timespec long_time = {3600, 0};
    syscall(SYS_nanosleep, &long_time, nullptr);
    _exit(0);
  }
  const FileId file = FileIdOfDescriptor(line.fds[0]);
  EXPECT_TRUE(WaitUntilWaitingToRead(child, file, 10));
  EXPECT_EQ(ProbeInputWait(child, file), InputWaitState::kElsewhere);
  std::string comm;
  std::getline(std::ifstream("/proc/self/comm"), comm);
  EXPECT_EQ(FindDescendant(child, comm), ProcessTree(child).back());
  EXPECT_FALSE(WaitUntilWaitingToRead(child, file, 0.2, [] { return false; }));
  const pid_t grandchild = ProcessTree(child).back();
  kill(grandchild, SIGKILL);
  kill(child, SIGKILL);
  int status;
  waitpid(child, &status, 0);
}

// Bytes written to a pty master reach the slave a moment after write() returns: the reader
// still sleeps in the wait before them and the slave's queue is empty. That must not pass for
// the wait for the next answer, or the next answer can arrive together with these bytes (and
// be flushed with them). The child reports every byte it reads through a pipe, which the
// kernel delivers at once: once the probe says the child waits again, the byte is there.
TEST(InputWaitProbe, APtyReaderWaitsAgainOnlyOnceItHasTakenWhatWasWritten) {
  if (!CanSeeSystemCalls()) GTEST_SKIP() << "/proc/<pid>/syscall cannot be read here";
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct termios raw;
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  Pipe taken;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      kill(pid, SIGKILL);
      int status;
      waitpid(pid, &status, 0);
    }
  };
  if (child == 0) {
    for (char byte;;) {
      struct pollfd p = {slave, POLLIN, 0};
      syscall(SYS_poll, &p, 1, -1);
      if (read(slave, &byte, 1) == 1 && write(taken.fds[1], &byte, 1) != 1) _exit(1);
    }
  }
  Reaper reaper{child};
  ASSERT_TRUE(WaitUntilPtyReaderWaits(child, slave, -1, 10));
  int early = 0;
  for (int i = 0; i < 200; ++i) {
    const long sleeps = SleepCount(child);
    ASSERT_GE(sleeps, 0);
    ASSERT_EQ(write(master, "x", 1), 1);
    ASSERT_TRUE(WaitUntilPtyReaderWaits(child, slave, sleeps, 10));
    struct pollfd p = {taken.fds[0], POLLIN, 0};
    if (poll(&p, 1, 0) != 1) {
      ++early;
      ASSERT_EQ(poll(&p, 1, 10000), 1);
    }
    char byte;
    ASSERT_EQ(read(taken.fds[0], &byte, 1), 1);
  }
  EXPECT_EQ(early, 0) << "times the probe said the child waited before it had the byte";
  close(master);
  close(slave);
}

}  // namespace
}  // namespace tarnwick
