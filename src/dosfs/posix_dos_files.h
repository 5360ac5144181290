#ifndef TARNWICK_DOSFS_POSIX_DOS_FILES_H_
#define TARNWICK_DOSFS_POSIX_DOS_FILES_H_

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "dosfs/dos_files.h"

namespace tarnwick {

// The DOS error number for a host errno. `on_the_way`: the failure concerns a directory on
// the way to the entry rather than the entry itself.
//   ENOENT                         2 file not found (3 path not found on the way)
//   ENOTDIR, ENAMETOOLONG, ELOOP   3 path not found: the name cannot be followed to an entry
//   EMFILE, ENFILE                 4 too many open files
//   EACCES, EPERM, EISDIR, EROFS,  5 access denied: the entry is there but cannot be had
//   ETXTBSY, EBUSY, ENXIO, ENODEV,
//   EAGAIN
//   EBADF                          6 invalid handle
//   ENOMEM                         8 insufficient memory
//   EIO and anything else         31 general failure
int DosErrorFromErrno(int host_errno, bool on_the_way);

// The variable that maps drive L: is this prefix and the letter: TARNWICK_DRIVE_C.
inline constexpr char kDriveVariablePrefix[] = "TARNWICK_DRIVE_";
std::string DriveVariableName(char drive);

// The drive map, the one rule for the door and the set-up check: the host directory drive
// `drive` (an upper-case letter) stands for, TARNWICK_DRIVE_<drive>, or "/" when that is unset
// or empty.
std::string DriveDirectory(char drive, const std::function<const char*(const char*)>& get_env);

// The DOS file services over the host's files.
//
// Drive L: stands for the host directory in TARNWICK_DRIVE_<L>; unset or empty, for "/". A
// name that begins with a separator but has no drive starts at "/"; a name without a leading
// separator starts at the current directory, or at the drive's directory when it has a drive
// ("C:LISTS" is C:\LISTS: no current directory is kept per drive). Each component is matched
// to a host entry ignoring the case of a-z, an exact match first; then a host name equal but
// for case (the first in byte order); then a DOS alias (see DosNamesFor). "." stays, ".."
// goes one component back, and fails (3) at a drive's root or the root, which DOS roots lack.
//
// Entries are reported as DOS sees them: D directory, A regular file, H a name beginning with
// "." (but not "." and ".."), R when the process may not write the entry, S never. Date and
// time are the modification time; a directory's size is 0, a file's saturates at FFFFFFFFh.
// Names that DOS could not show keep their host name when it is reportable, or get an alias of
// at most 12 characters that opens them again.
//
// Nothing here creates, changes or deletes a file. Not thread-safe: the door has one thread.
class PosixDosFiles : public DosFiles {
 public:
  // Handles 5 to 19: handles 0-4 belong to the standard devices under DOS, and 20 is the
  // table size of the usual FILES=20.
  static constexpr int16_t kFirstHandle = 5;
  static constexpr int kHandleCount = 15;

  explicit PosixDosFiles(std::function<const char*(const char*)> get_env = ::getenv);
  ~PosixDosFiles() override;  // closes the handles still open
  PosixDosFiles(const PosixDosFiles&) = delete;
  PosixDosFiles& operator=(const PosixDosFiles&) = delete;

  // "." and ".." come first (not at a root), the others in byte order of their host names, so
  // the order is the same on every call. A directory that cannot be read gives no entries.
  std::vector<DosFindEntry> Find(const std::string& pattern, uint8_t search_attributes) override;
  // Only regular files open; access codes 0, 1 and 2 (others: 12, invalid access code). The
  // handle only ever gives a date and time, so the descriptor is always read-only: write
  // access is checked, never opened, so no one sees the file opened for writing.
  int OpenHandle(const std::string& name, int access_mode, int16_t& handle) override;
  int CloseHandle(int16_t handle) override;
  int GetHandleStamp(int16_t handle, uint16_t& time, uint16_t& date) override;
  int OpenForReading(const std::string& name, int& fd) override;
  // The path is absolute: a name without a drive is shown from the current directory.
  std::string DescribeFailure(const std::string& name) const override;

  // The host path DOS name `name` stands for, found as OpenForReading finds it (a name that
  // ends in a separator names a directory). 0 or a DOS error.
  int HostPath(const std::string& name, std::string& host_path) const {
    return ResolveFile(name, host_path);
  }

 private:
  // Resolves `name` to a host path for opening. 0 or a DOS error.
  int ResolveFile(const std::string& name, std::string& host_path) const;

  std::function<const char*(const char*)> get_env_;
  std::array<int, kHandleCount> handle_fds_;  // -1: handle not open
};

}  // namespace tarnwick

#endif  // TARNWICK_DOSFS_POSIX_DOS_FILES_H_
