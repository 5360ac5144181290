/*
 * Finds out from Linux's /proc which processes hold a file, and words the answer for a message.
 * One search reads the table of file locks, the other walks the open descriptors of each process;
 * both gather pid and command name through the same helper, which keeps a process from being
 * listed twice. Whatever cannot be read is passed over, so an empty result means that no holder
 * could be seen, not that there is none.
 */
#include "check/line_holder.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tarnwick {
namespace {

std::string CommandOf(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  // If the process has ended or its entry cannot be read, getline leaves the name empty, and
  // HoldersText then prints the pid alone.
  std::getline(comm, name);
  return name;
}

// One process can hold several locks on a file, so the pid is looked for before it is added.
void AddHolder(std::vector<FileHolder>& holders, pid_t pid) {
  for (const FileHolder& holder : holders) {
    if (holder.pid == pid) return;
  }
  holders.push_back({pid, CommandOf(pid)});
}

bool AllDigits(const char* text) {
  if (*text == '\0') return false;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

}  // namespace

std::vector<FileHolder> LockHolders(const std::string& path) {
  std::vector<FileHolder> holders;
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) return holders;
  // Lines read "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF": the device as hexadecimal
  // major and minor numbers, then the inode. Waiting locks ("1: -> FLOCK ...") hold nothing.
  char device[64];
  // st_dev is the file system the node lies on, not the device the node stands for (st_rdev); the
  // lock table identifies files that way, so the text must be built from it to compare equal.
  std::snprintf(device, sizeof device, "%02x:%02x:%lu", major(file.st_dev), minor(file.st_dev),
                static_cast<unsigned long>(file.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid_text, where;
    fields >> number >> kind;
    if (kind == "->") continue;
    fields >> mode >> access >> pid_text >> where;
    if (where != device) continue;
    const long pid = std::strtol(pid_text.c_str(), nullptr, 10);
    // The table shows -1 for a lock that belongs to an open file description and to no single
    // process, and such a lock names nobody.
    if (pid > 0) AddHolder(holders, static_cast<pid_t>(pid));
  }
  return holders;
}

std::vector<FileHolder> OpenHolders(const std::string& path) {
  std::vector<FileHolder> holders;
  char wanted[PATH_MAX];
  // The links under /proc/PID/fd show resolved paths, so the wanted path is resolved first; a
  // symbolic link to the device would otherwise match nothing.
  if (!realpath(path.c_str(), wanted)) return holders;
  DIR* proc = opendir("/proc");
  if (!proc) return holders;
  while (struct dirent* process = readdir(proc)) {
    if (!AllDigits(process->d_name)) continue;
    const std::string fd_dir = std::string("/proc/") + process->d_name + "/fd";
    DIR* fds = opendir(fd_dir.c_str());
    // Another user's descriptors usually cannot be listed; that process is skipped and the search
    // goes on.
    if (!fds) continue;
    while (struct dirent* fd = readdir(fds)) {
      if (!AllDigits(fd->d_name)) continue;
      char target[PATH_MAX];
      const ssize_t length =
          readlink((fd_dir + "/" + fd->d_name).c_str(), target, sizeof target - 1);
      if (length <= 0) continue;
      // readlink writes no closing zero, which is why one byte of the buffer was held back.
      target[length] = '\0';
      if (std::string(target) == wanted) {
        AddHolder(holders, static_cast<pid_t>(std::strtol(process->d_name, nullptr, 10)));
        break;
      }
    }
    closedir(fds);
  }
  closedir(proc);
  return holders;
}

std::string HoldersText(const std::vector<FileHolder>& holders) {
  std::string text;
  for (const FileHolder& holder : holders) {
    if (!text.empty()) text += ", ";
    text += "pid " + std::to_string(holder.pid);
    if (!holder.command.empty()) text += " (" + holder.command + ")";
  }
  return text;
}

}  // namespace tarnwick
