/*
 * Finds out from Linux's /proc whether a process or one of its descendants is asleep waiting on a
 * given file, so that a test can tell when input will be taken or output is stuck. A file is known
 * by device and inode, because descriptor numbers differ between processes. One probe reads the
 * process state, then the blocked system call with its arguments, and follows those through poll,
 * select or epoll to the file. The waiting functions repeat the probe over the whole process tree
 * until it succeeds, no process is left or time runs out.
 */
#include "e2e/input_wait_probe.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

namespace tarnwick {
namespace {

std::string Proc(pid_t pid, const std::string& leaf) {
  return "/proc/" + std::to_string(pid) + "/" + leaf;
}

// The whole of a small /proc file; false when it cannot be opened or read.
bool ReadProcFile(const std::string& path, std::string& text) {
  std::ifstream in(path);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  text = out.str();
  // An empty file still counts as read, which is why callers that need content also test for empty
  // text.
  return !in.bad();
}

// Two failed lookups are not the same file: without the valid flags, two default values could
// compare equal.
bool SameFile(const FileId& a, const FileId& b) {
  return a.valid && b.valid && a.dev == b.dev && a.ino == b.ino;
}

FileId FromStat(const struct stat& st) {
  FileId id;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.valid = true;
  return id;
}

// The process state letter of /proc/<pid>/stat (after the command name, which may hold
// blanks and parentheses), and its parent; 0 when the process is not there.
char ProcessState(pid_t pid, pid_t* parent = nullptr) {
  std::string stat;
  if (!ReadProcFile(Proc(pid, "stat"), stat)) return 0;
  // Searching from the end steps over any parentheses in the name. In "42 (a) b) S 7" the last one
  // is at 8, so the state S is at 8 + 2 and the parent 7 starts at 8 + 4.
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  if (parent) *parent = static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
  return stat[close + 2];
}

bool IsEpoll(pid_t pid, int fd) {
  char target[64];
  ssize_t n = readlink(Proc(pid, "fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  return std::string(target) == "anon_inode:[eventpoll]";
}

// The poll() and epoll events that make a wait a wait on a file for `want`.
short PollEventsFor(FileWait want) {
  return want == FileWait::kReading ? (POLLIN | POLLPRI) : POLLOUT;
}
unsigned EpollEventsFor(FileWait want) {
  return want == FileWait::kReading ? (EPOLLIN | EPOLLPRI) : EPOLLOUT;
}

// True when `file` is watched for `want` by epoll descriptor `epfd`, or by an epoll
// descriptor that `epfd` watches (for reading: an epoll descriptor is readable once its own
// files have events).
bool EpollWatches(pid_t pid, int epfd, const FileId& file, FileWait want, int depth = 0) {
  std::string info;
  // The depth limit ends the recursion after three levels, even if the epoll descriptors form a
  // longer chain.
  if (depth > 2 || !ReadProcFile(Proc(pid, "fdinfo/" + std::to_string(epfd)), info)) return false;
  std::istringstream lines(info);
  std::string line;
  while (std::getline(lines, line)) {
    int tfd = -1;
    unsigned events = 0;
    // Lines of other kinds fail the match and are skipped. The events are hexadecimal: "tfd: 5
    // events: 19" means descriptor 5 with 0x19, whose lowest bit is EPOLLIN, so it counts for
    // reading but not for writing.
    if (std::sscanf(line.c_str(), "tfd: %d events: %x", &tfd, &events) != 2) continue;
    if ((events & EpollEventsFor(want)) && SameFile(FileIdOfProcessDescriptor(pid, tfd), file)) {
      return true;
    }
    if ((events & (EPOLLIN | EPOLLPRI)) && IsEpoll(pid, tfd) &&
        EpollWatches(pid, tfd, file, want, depth + 1)) {
      return true;
    }
  }
  return false;
}

// True when descriptor `fd`, waited on for poll() `events`, makes the wait one on `file` for
// `want`: it is the file itself, or an epoll descriptor that watches it.
bool Watches(pid_t pid, int fd, short events, const FileId& file, FileWait want) {
  if ((events & PollEventsFor(want)) && SameFile(FileIdOfProcessDescriptor(pid, fd), file)) {
    return true;
  }
  // An epoll descriptor is itself waited on for reading, whatever `want` is; `want` applies to the
  // files registered in it.
  return (events & (POLLIN | POLLPRI)) && IsEpoll(pid, fd) && EpollWatches(pid, fd, file, want);
}

// Reads `size` bytes at `address` of the process; false when the kernel refuses.
bool ReadMemory(pid_t pid, unsigned long address, void* into, size_t size) {
  int fd = open(Proc(pid, "mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t got = pread(fd, into, size, static_cast<off_t>(address));
  close(fd);
  return got == static_cast<ssize_t>(size);
}

// Some architectures have only the newer call, so the older number is tested only where the
// headers define it; the select and epoll tests below do likewise.
bool IsPollCall(long number) {
#ifdef SYS_poll
  if (number == SYS_poll) return true;
#endif
  return number == SYS_ppoll;
}

bool IsSelectCall(long number) {
#ifdef SYS_select
  if (number == SYS_select) return true;
#endif
  return number == SYS_pselect6;
}

bool IsEpollWaitCall(long number) {
#ifdef SYS_epoll_wait
  if (number == SYS_epoll_wait) return true;
#endif
#ifdef SYS_epoll_pwait2
  if (number == SYS_epoll_pwait2) return true;
#endif
  return number == SYS_epoll_pwait;
}

// Where the system call cannot be seen, the kernel function the process sleeps in may be.
InputWaitState ProbeByWaitChannel(pid_t pid) {
  std::string wchan;
  if (!ReadProcFile(Proc(pid, "wchan"), wchan) || wchan.empty() || wchan == "0") {
    return InputWaitState::kUnknown;
  }
  // This matches names such as do_select or ep_poll. It shows only that the process is polling,
  // not on which file, so it is a weaker answer than the system call gives.
  bool polling =
      wchan.find("poll") != std::string::npos || wchan.find("select") != std::string::npos;
  return polling ? InputWaitState::kWaiting : InputWaitState::kElsewhere;
}

}  // namespace

FileId FileIdOfPath(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? FromStat(st) : FileId{};
}

FileId FileIdOfDescriptor(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? FromStat(st) : FileId{};
}

FileId FileIdOfProcessDescriptor(pid_t pid, int fd) {
  return FileIdOfPath(Proc(pid, "fd/" + std::to_string(fd)));
}

InputWaitState ProbeFileWait(pid_t pid, const FileId& file, FileWait want) {
  const char state = ProcessState(pid);
  if (state == 0 || state == 'Z' || state == 'X') return InputWaitState::kGone;
  if (state != 'S') return InputWaitState::kElsewhere;

  std::string call;
  if (!ReadProcFile(Proc(pid, "syscall"), call) || call.empty()) return ProbeByWaitChannel(pid);
  // "number arg1 ... arg6 sp pc" while blocked in a call; "running" or "-1 ..." otherwise.
  std::istringstream fields(call);
  long number = -1;
  fields >> number;
  unsigned long args[6] = {};
  // The number is decimal and the arguments are hexadecimal. "running" already fails at the
  // number, and "-1" with only two values after it runs out of arguments, so both reach the test
  // below as a failed stream.
  for (unsigned long& arg : args) fields >> std::hex >> arg;
  if (!fields) return InputWaitState::kElsewhere;

  if (IsPollCall(number)) {
    // The count comes from another process's registers, so it is bounded before it sizes the
    // vector.
    const size_t count = args[1];
    if (count == 0 || count > 1024) return InputWaitState::kElsewhere;
    std::vector<struct pollfd> fds(count);
    if (!ReadMemory(pid, args[0], fds.data(), count * sizeof(struct pollfd))) {
      return InputWaitState::kUnknown;
    }
    for (const struct pollfd& p : fds) {
      if (p.fd >= 0 && Watches(pid, p.fd, p.events, file, want)) return InputWaitState::kWaiting;
    }
    return InputWaitState::kElsewhere;
  }
  if (IsSelectCall(number)) {
    const int count = static_cast<int>(args[0]);
    if (count <= 0 || count > FD_SETSIZE) return InputWaitState::kElsewhere;
    // The read set and the write set, each as poll() would name it.
    const size_t bytes = (static_cast<size_t>(count) + 63) / 64 * 8;
    const std::pair<unsigned long, short> sets[] = {{args[1], POLLIN}, {args[2], POLLOUT}};
    for (const auto& [address, events] : sets) {
      if (address == 0) continue;
      fd_set set;
      FD_ZERO(&set);
      // The kernel lays the set out in 64-bit words, so the size is rounded up to whole words: 5
      // descriptors take 8 bytes and 65 take 16.
      if (!ReadMemory(pid, address, &set, bytes)) return InputWaitState::kUnknown;
      for (int fd = 0; fd < count; ++fd) {
        if (FD_ISSET(fd, &set) && Watches(pid, fd, events, file, want)) {
          return InputWaitState::kWaiting;
        }
      }
    }
    return InputWaitState::kElsewhere;
  }
  if (IsEpollWaitCall(number)) {
    return EpollWatches(pid, static_cast<int>(args[0]), file, want) ? InputWaitState::kWaiting
                                                                    : InputWaitState::kElsewhere;
  }
  // Only the poll, select and epoll calls are recognised. A process asleep in any other call, a
  // plain blocking read of the file included, counts as being elsewhere.
  return InputWaitState::kElsewhere;
}

InputWaitState ProbeInputWait(pid_t pid, const FileId& file) {
  return ProbeFileWait(pid, file, FileWait::kReading);
}

std::vector<pid_t> ProcessTree(pid_t pid) {
  std::vector<pid_t> tree = {pid};
  // The kernel's list of a task's children is cheap; without it, every process's parent.
  std::string children;
  if (ReadProcFile(Proc(pid, "task/" + std::to_string(pid) + "/children"), children)) {
    // The vector grows while it is walked, so each child found gets its own turn, and the walk
    // uses an index because push_back can invalidate iterators. A process that ended meanwhile is
    // skipped.
    for (size_t i = 0; i < tree.size(); ++i) {
      std::string list;
      if (i > 0 &&
          !ReadProcFile(Proc(tree[i], "task/" + std::to_string(tree[i]) + "/children"), list)) {
        continue;
      }
      std::istringstream ids(i == 0 ? children : list);
      for (pid_t child; ids >> child;) tree.push_back(child);
    }
    return tree;
  }
  std::multimap<pid_t, pid_t> by_parent;
  if (DIR* proc = opendir("/proc")) {
    while (struct dirent* entry = readdir(proc)) {
      // Entries of /proc that are not processes have names that convert to 0 and are passed over.
      pid_t child = static_cast<pid_t>(std::atol(entry->d_name));
      pid_t parent = 0;
      if (child > 0 && ProcessState(child, &parent) != 0) by_parent.emplace(parent, child);
    }
    closedir(proc);
  }
  for (size_t i = 0; i < tree.size(); ++i) {
    auto range = by_parent.equal_range(tree[i]);
    for (auto it = range.first; it != range.second; ++it) tree.push_back(it->second);
  }
  return tree;
}

pid_t FindDescendant(pid_t ancestor, const std::string& comm) {
  const std::vector<pid_t> tree = ProcessTree(ancestor);
  for (size_t i = 1; i < tree.size(); ++i) {
    std::string name;
    // The kernel ends the name with a newline and cuts it to 15 characters, so a longer `comm`
    // matches nothing. The search starts at 1 to leave out the ancestor itself.
    if (ReadProcFile(Proc(tree[i], "comm"), name) && name == comm + "\n") return tree[i];
  }
  return -1;
}

namespace {

bool WaitUntilWaitingOn(pid_t pid, const FileId& file, FileWait want, double timeout_seconds,
                        const std::function<bool()>& nothing_unread) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<int>(timeout_seconds * 1000));
  // The pause sits in the loop's step, so the `continue` below waits too and does not spin.
  for (;; std::this_thread::sleep_for(std::chrono::milliseconds(3))) {
    if (nothing_unread && !nothing_unread()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      continue;
    }
    bool alive = false;
    bool unknown = false;
    for (pid_t p : ProcessTree(pid)) {
      switch (ProbeFileWait(p, file, want)) {
        case InputWaitState::kWaiting: return true;
        case InputWaitState::kUnknown: unknown = alive = true; break;
        case InputWaitState::kElsewhere: alive = true; break;
        case InputWaitState::kGone: break;
      }
    }
    // With the whole tree gone the wait can no longer succeed, so it ends without using up the
    // timeout.
    if (!alive) return false;
    if (unknown) {
      static bool warned = false;
      if (!warned) {
        std::fprintf(stderr,
                     "note: /proc does not show what the door waits in; "
                     "pausing instead\n");
        warned = true;
      }
      // Here success is assumed after a fixed pause, not observed. It is reached only if no
      // process in the tree was seen waiting.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
  }
}

}  // namespace

bool WaitUntilWaitingToRead(pid_t pid, const FileId& file, double timeout_seconds,
                            const std::function<bool()>& nothing_unread) {
  return WaitUntilWaitingOn(pid, file, FileWait::kReading, timeout_seconds, nothing_unread);
}

bool WaitUntilWaitingToWrite(pid_t pid, const FileId& file, double timeout_seconds) {
  return WaitUntilWaitingOn(pid, file, FileWait::kWriting, timeout_seconds, nullptr);
}

long SleepCount(pid_t pid) {
  long total = 0;
  for (pid_t p : ProcessTree(pid)) {
    std::string status;
    if (!ReadProcFile(Proc(p, "status"), status)) continue;  // ended meanwhile
    // The leading newline keeps the key from matching inside "nonvoluntary_ctxt_switches:".
    const std::string key = "\nvoluntary_ctxt_switches:";
    const size_t at = status.find(key);
    if (at == std::string::npos) return -1;
    total += std::atol(status.c_str() + at + key.size());
  }
  return total;
}

bool WaitUntilPtyReaderWaits(pid_t pid, int slave, long sleeps_before_write,
                             double timeout_seconds) {
  // An empty queue alone is not enough, since bytes just written may not have reached it while the
  // reader still sleeps in its old wait. If the count was 7 before the write, a count of 8 shows
  // that the process tree has slept anew since. A negative count on either side means there is
  // nothing to compare, and the empty queue decides.
  auto nothing_unread = [&] {
    int unread = 0;
    if (ioctl(slave, FIONREAD, &unread) != 0 || unread != 0) return false;
    if (sleeps_before_write < 0) return true;
    const long sleeps = SleepCount(pid);
    return sleeps < 0 || sleeps > sleeps_before_write;
  };
  return WaitUntilWaitingToRead(pid, FileIdOfDescriptor(slave), timeout_seconds, nothing_unread);
}

}  // namespace tarnwick
