#ifndef TARNWICK_CHECK_LINE_HOLDER_H_
#define TARNWICK_CHECK_LINE_HOLDER_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace tarnwick {

// A process that holds a file, as the system tells it.
struct FileHolder {
  pid_t pid = 0;
  std::string command;  // its command name (/proc/PID/comm), "" when it cannot be read
};

// The processes holding a lock on the file `path` names (an flock or a POSIX lock, as
// /proc/locks lists them). Empty when there is none or the system does not say.
std::vector<FileHolder> LockHolders(const std::string& path);

// The processes that have `path` open (their /proc/PID/fd entries), as far as this process
// may look; for a device another program holds exclusively without a lock.
std::vector<FileHolder> OpenHolders(const std::string& path);

// "pid 123 (tarnwick)", joined by ", ".
std::string HoldersText(const std::vector<FileHolder>& holders);

}  // namespace tarnwick

#endif  // TARNWICK_CHECK_LINE_HOLDER_H_
