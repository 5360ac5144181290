#ifndef TARNWICK_TESTS_E2E_INPUT_WAIT_PROBE_H_
#define TARNWICK_TESTS_E2E_INPUT_WAIT_PROBE_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace tarnwick {

// Whether a process sleeps in the kernel waiting to read a given file, told from /proc.
//
// A test that answers a prompt must not type before the door waits for the answer: the board
// menu throws away whatever was typed before its " Your choice: ", and a door that is slow to
// get there (a loaded machine) would drop the test's answer. Seeing the prompt is not enough;
// the door is known to wait once it sleeps in poll/ppoll/select/pselect6 or an epoll wait
// whose read set holds the file the test writes to (directly, or through an epoll descriptor
// it waits on).
//
// The same probe tells when a process waits to write to a file (its poll's write set holds
// it): a door whose caller has stopped reading sleeps there once the line is full.

// A file as stat() names it: device and inode.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool valid = false;
};

FileId FileIdOfPath(const std::string& path);
FileId FileIdOfDescriptor(int fd);
// The file behind descriptor `fd` of process `pid`.
FileId FileIdOfProcessDescriptor(pid_t pid, int fd);

enum class InputWaitState {
  kWaiting,    // asleep, waiting on the file
  kElsewhere,  // running, or asleep in anything else
  kGone,       // ended (or a zombie)
  kUnknown,    // /proc does not say (no permission to look at the process's system call)
};

// What a wait on a file waits for: the file to have bytes to read, or room to write.
enum class FileWait { kReading, kWriting };

InputWaitState ProbeFileWait(pid_t pid, const FileId& file, FileWait want);
InputWaitState ProbeInputWait(pid_t pid, const FileId& file);

// `pid` and every process below it, parents before children.
std::vector<pid_t> ProcessTree(pid_t pid);
// The first process below `ancestor` whose command name is `comm`, or -1.
pid_t FindDescendant(pid_t ancestor, const std::string& comm);

// Waits until one process of the tree under `pid` waits to read `file` while `nothing_unread`
// (when given) holds: bytes written earlier and not yet read would wake it at once, so that
// wait is not the one for the next answer. False on the timeout or once the whole tree has
// ended. Where /proc cannot tell, it settles for a short pause (and says so once on standard
// error).
bool WaitUntilWaitingToRead(pid_t pid, const FileId& file, double timeout_seconds,
                            const std::function<bool()>& nothing_unread = nullptr);

// Waits until one process of the tree under `pid` waits to write to `file`: the file takes
// no more for now. False on the timeout or once the whole tree has ended; where /proc cannot
// tell, a short pause, as above.
bool WaitUntilWaitingToWrite(pid_t pid, const FileId& file, double timeout_seconds);

// How many times the processes of the tree under `pid` have gone to sleep (the voluntary
// context switches of each one's main thread), or -1 when /proc does not say. Only the main
// threads count: they are the ones that read a terminal here, and a thread that ends takes its
// own count with it, so that a sum over every thread could go down.
long SleepCount(pid_t pid);

// Waits until the tree under `pid` waits to read the pty whose slave side `slave` the caller
// holds, having taken what was written to the master. Bytes written to a pty master reach the
// slave's input queue a moment after write() returns, from a kernel worker; until then the
// reader still sleeps in the wait it was in, and the queue looks empty, so that wait would pass
// for the one for the next answer. The writer therefore takes SleepCount just before it writes
// and passes it here as `sleeps_before_write`: the bytes are taken (read, or thrown away by a
// flush) once the reader has gone to sleep again since, with nothing unread. -1 when nothing
// was written.
bool WaitUntilPtyReaderWaits(pid_t pid, int slave, long sleeps_before_write,
                             double timeout_seconds);

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_E2E_INPUT_WAIT_PROBE_H_
