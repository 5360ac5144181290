#include "dosfs/posix_dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "dosfs/critical_error.h"
#include "dosfs/dos_path.h"
#include "dosfs/dos_short_names.h"
#include "dosfs/dos_stamp.h"
#include "dosfs/dos_wildcard.h"

namespace tarnwick {
namespace {

// A host failure as a DOS error. A device-level failure first goes to the critical-error
// handler, as DOS would hand it there; the call fails with its DOS error either way.
int HostFailure(int host_errno, bool on_the_way) {
  if (host_errno == EIO) RaiseCriticalError(kCriticalGeneralFailure);
  return DosErrorFromErrno(host_errno, on_the_way);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir == ".") return name;
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The host directory that resolution has reached: where it started (a drive's directory, "/"
// or the current directory) and the host names taken below it, so that ".." goes back one
// component by name, the way DOS reads it, and never climbs above a drive's root.
class Location {
 public:
  Location() = default;
  Location(std::string base, bool base_is_root)
      : base_(std::move(base)), base_is_root_(base_is_root) {}

  std::string Path() const {
    std::string path = base_;
    for (const std::string& part : parts_) path = JoinPath(path, part);
    return path;
  }
  bool AtDosRoot() const { return base_is_root_ && parts_.empty(); }
  void Down(std::string host_name) { parts_.push_back(std::move(host_name)); }
  // False at a root, which has no parent for DOS.
  bool Up() {
    if (!parts_.empty() && parts_.back() != "..") {
      parts_.pop_back();
      return true;
    }
    if (AtDosRoot()) return false;
    parts_.push_back("..");  // above the current directory: the host's parent
    return true;
  }

 private:
  std::string base_ = ".";
  bool base_is_root_ = false;
  std::vector<std::string> parts_;
};

// One directory's entries other than "." and "..", in byte order of their host names, with
// the names DOS sees them by.
struct Listing {
  std::vector<std::string> host_names;
  std::vector<std::string> dos_names;
};

// 0, or the errno that kept the directory from being read.
int ReadListing(const std::string& dir_path, Listing& listing) {
  int fd;
  do {
    fd = open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    close(fd);
    return error;
  }
  listing.host_names.clear();
  int error = 0;
  for (;;) {
    errno = 0;
    const struct dirent* entry = readdir(dir);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") listing.host_names.emplace_back(name);
  }
  closedir(dir);
  if (error != 0) return error;
  std::sort(listing.host_names.begin(), listing.host_names.end());
  listing.dos_names = DosNamesFor(listing.host_names);
  return 0;
}

// Finds the host entry that DOS name `component` stands for in `dir_path`: the exact name
// first, then a name equal but for case, then an alias. 0 or a DOS error.
int LookUpName(const std::string& dir_path, const std::string& component, bool on_the_way,
               std::string& host_name) {
  struct stat st;
  if (lstat(JoinPath(dir_path, component).c_str(), &st) == 0) {
    host_name = component;
    return 0;
  }
  if (errno != ENOENT) return HostFailure(errno, on_the_way);
  const int not_found = on_the_way ? kDosPathNotFound : kDosFileNotFound;
  Listing listing;
  if (ReadListing(dir_path, listing) != 0) return not_found;
  for (const std::vector<std::string>* names : {&listing.host_names, &listing.dos_names}) {
    for (size_t i = 0; i < names->size(); ++i) {
      if (DosNamesEqual((*names)[i], component)) {
        host_name = listing.host_names[i];
        return 0;
      }
    }
  }
  return not_found;
}

// The name DOS sees `host_name` of `dir_path` by; false when it cannot be told.
bool DosNameOf(const std::string& dir_path, const std::string& host_name, std::string& dos_name) {
  if (IsReportableHostName(host_name)) {
    dos_name = host_name;
    return true;
  }
  Listing listing;
  if (ReadListing(dir_path, listing) != 0) return false;
  const auto it = std::lower_bound(listing.host_names.begin(), listing.host_names.end(), host_name);
  if (it == listing.host_names.end() || *it != host_name) return false;
  dos_name = listing.dos_names[it - listing.host_names.begin()];
  return true;
}

// Sets `location` to the directory where resolution of `path` starts. 0 or a DOS error.
int Start(const DosPath& path, const std::function<const char*(const char*)>& get_env,
          Location& location) {
  if (path.drive != 0) {
    location = Location(DriveDirectory(path.drive, get_env), true);
  } else if (path.from_root) {
    location = Location("/", true);
  } else {
    location = Location(".", false);
  }
  struct stat st;
  if (stat(location.Path().c_str(), &st) != 0) return HostFailure(errno, true);
  return S_ISDIR(st.st_mode) ? 0 : kDosPathNotFound;
}

// Moves `location` into directory `component`. 0 or a DOS error.
int EnterDirectory(Location& location, const std::string& component) {
  if (component == ".") return 0;
  if (component == "..") return location.Up() ? 0 : kDosPathNotFound;
  if (HasDosWildcards(component)) return kDosPathNotFound;
  const std::string dir_path = location.Path();
  std::string host_name;
  const int error = LookUpName(dir_path, component, true, host_name);
  if (error != 0) return error;
  struct stat st;
  if (stat(JoinPath(dir_path, host_name).c_str(), &st) != 0) return HostFailure(errno, true);
  if (!S_ISDIR(st.st_mode)) return kDosPathNotFound;
  location.Down(std::move(host_name));
  return 0;
}

// Enters the first `count` components of `path`. 0 or a DOS error.
int Walk(const DosPath& path, size_t count, Location& location) {
  for (size_t i = 0; i < count; ++i) {
    const int error = EnterDirectory(location, path.components[i]);
    if (error != 0) return error;
  }
  return 0;
}

bool IsHostRoot(const std::string& dir_path) {
  struct stat dir;
  struct stat root;
  return stat(dir_path.c_str(), &dir) == 0 && stat("/", &root) == 0 && dir.st_dev == root.st_dev &&
         dir.st_ino == root.st_ino;
}

// The entry for host path `host_path`, seen through DOS eyes; false when it cannot be stat'ed
// (a dangling symbolic link, an entry that went away).
bool MakeEntry(const std::string& host_path, const std::string& host_name,
               const std::string& dos_name, DosFindEntry& entry) {
  struct stat st;
  if (stat(host_path.c_str(), &st) != 0) return false;
  entry.name = dos_name;
  entry.attributes = 0;
  if (S_ISDIR(st.st_mode)) entry.attributes |= kAttrDirectory;
  if (S_ISREG(st.st_mode)) entry.attributes |= kAttrArchive;
  if (access(host_path.c_str(), W_OK) != 0) entry.attributes |= kAttrReadOnly;
  if (host_name.size() > 1 && host_name[0] == '.' && host_name != "..") {
    entry.attributes |= kAttrHidden;
  }
  PackDosStamp(st.st_mtime, entry.time, entry.date);
  entry.size = S_ISDIR(st.st_mode)       ? 0
               : st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu
                                         : static_cast<uint32_t>(st.st_size);
  return true;
}

// An entry that is neither a regular file nor a directory, as OpenRegularHostFile's error.
constexpr int kNotRegularFile = -1;

// Opens a regular file read-only without ever blocking, and without opening anything else (a
// device can act on being opened): the descriptor, blocking again, or -1 with `error` set to
// the errno, EISDIR for a directory or kNotRegularFile. The one way the door opens a file it
// reads, so that what DescribeFailure says is what the open met.
int OpenRegularHostFile(const std::string& host_path, int& error) {
  struct stat st;
  if (stat(host_path.c_str(), &st) != 0) {
    error = errno;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
    return -1;
  }
  int fd;
  do {
    fd = open(host_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  // The entry may have been replaced between the stat and the open.
  int flags = 0;
  if (fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
  } else if ((flags = fcntl(fd, F_GETFL)) < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    error = errno;
  } else {
    return fd;
  }
  close(fd);
  return -1;
}

// OpenRegularHostFile with its failure as a DOS error: 0 or the error.
int OpenRegularFile(const std::string& host_path, int& fd_out) {
  int error = 0;
  const int fd = OpenRegularHostFile(host_path, error);
  if (fd < 0) {
    return error == EISDIR || error == kNotRegularFile ? kDosAccessDenied
                                                       : HostFailure(error, false);
  }
  fd_out = fd;
  return 0;
}

}  // namespace

int DosErrorFromErrno(int host_errno, bool on_the_way) {
  switch (host_errno) {
    case 0: return 0;
    case ENOENT: return on_the_way ? kDosPathNotFound : kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kDosPathNotFound;
    case EMFILE:
    case ENFILE: return kDosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case ENXIO:
    case ENODEV:
    case EAGAIN: return kDosAccessDenied;
    case EBADF: return kDosInvalidHandle;
    case ENOMEM: return kDosInsufficientMemory;
    default: return kDosGeneralFailure;
  }
}

std::string DriveVariableName(char drive) { return kDriveVariablePrefix + std::string(1, drive); }

std::string DriveDirectory(char drive, const std::function<const char*(const char*)>& get_env) {
  const char* value = get_env ? get_env(DriveVariableName(drive).c_str()) : nullptr;
  return value != nullptr && *value != '\0' ? value : "/";
}

PosixDosFiles::PosixDosFiles(std::function<const char*(const char*)> get_env)
    : get_env_(std::move(get_env)) {
  handle_fds_.fill(-1);
}

PosixDosFiles::~PosixDosFiles() {
  for (int fd : handle_fds_) {
    if (fd >= 0) close(fd);
  }
}

std::vector<DosFindEntry> PosixDosFiles::Find(const std::string& pattern,
                                              uint8_t search_attributes) {
  std::vector<DosFindEntry> found;
  const DosPath path = SplitDosPath(UpToZero(pattern));
  if (path.components.empty() || path.trailing_separator) return found;
  Location location;
  if (Start(path, get_env_, location) != 0 ||
      Walk(path, path.components.size() - 1, location) != 0) {
    return found;
  }
  const std::string dir_path = location.Path();
  const std::string& last = path.components.back();
  const auto add = [&](const std::string& host_name, const std::string& dos_name) {
    DosFindEntry entry;
    if (MakeEntry(JoinPath(dir_path, host_name), host_name, dos_name, entry) &&
        DosSearchAllows(entry.attributes, search_attributes)) {
      found.push_back(std::move(entry));
    }
  };
  // DOS roots have no "." and ".." entries.
  const bool has_dot_entries = !location.AtDosRoot() && !IsHostRoot(dir_path);

  if (!HasDosWildcards(last)) {
    if (last == "." || last == "..") {
      if (has_dot_entries) add(last, last);
      return found;
    }
    std::string host_name;
    std::string dos_name;
    if (LookUpName(dir_path, last, false, host_name) == 0 &&
        DosNameOf(dir_path, host_name, dos_name)) {
      add(host_name, dos_name);
    }
    return found;
  }

  Listing listing;
  if (ReadListing(dir_path, listing) != 0) return found;
  if (has_dot_entries) {
    for (const std::string dot : {".", ".."}) {
      if (DosWildcardMatch(last, dot)) add(dot, dot);
    }
  }
  for (size_t i = 0; i < listing.host_names.size(); ++i) {
    if (DosWildcardMatch(last, listing.host_names[i]) ||
        DosWildcardMatch(last, listing.dos_names[i])) {
      add(listing.host_names[i], listing.dos_names[i]);
    }
  }
  return found;
}

int PosixDosFiles::ResolveFile(const std::string& name, std::string& host_path) const {
  const std::string_view dos_name = UpToZero(name);
  if (dos_name.empty()) return kDosFileNotFound;
  const DosPath path = SplitDosPath(dos_name);
  Location location;
  int error = Start(path, get_env_, location);
  if (error != 0) return error;
  // A name that ends in a separator, or in "." or "..", names a directory.
  const bool names_directory = path.components.empty() || path.trailing_separator ||
                               path.components.back() == "." || path.components.back() == "..";
  if (names_directory) {
    error = Walk(path, path.components.size(), location);
    if (error != 0) return error;
    host_path = location.Path();
    return 0;
  }
  error = Walk(path, path.components.size() - 1, location);
  if (error != 0) return error;
  const std::string& last = path.components.back();
  if (HasDosWildcards(last)) return kDosFileNotFound;
  const std::string dir_path = location.Path();
  std::string host_name;
  error = LookUpName(dir_path, last, false, host_name);
  if (error != 0) return error;
  host_path = JoinPath(dir_path, host_name);
  return 0;
}

int PosixDosFiles::OpenHandle(const std::string& name, int access_mode, int16_t& handle) {
  const int access_code = access_mode & 0x07;  // the sharing and inheritance bits do not apply
  if (access_code > 2) return kDosInvalidAccessCode;
  const auto free_slot = std::find(handle_fds_.begin(), handle_fds_.end(), -1);
  if (free_slot == handle_fds_.end()) return kDosTooManyOpenFiles;
  std::string host_path;
  int error = ResolveFile(name, host_path);
  if (error != 0) return error;
  int fd = -1;
  error = OpenRegularFile(host_path, fd);
  if (error != 0) return error;
  if (access_code != 0 && access(host_path.c_str(), access_code == 1 ? W_OK : (R_OK | W_OK)) != 0) {
    error = HostFailure(errno, false);
    close(fd);
    return error;
  }
  *free_slot = fd;
  handle = static_cast<int16_t>(kFirstHandle + (free_slot - handle_fds_.begin()));
  return 0;
}

int PosixDosFiles::CloseHandle(int16_t handle) {
  const int slot = handle - kFirstHandle;
  if (slot < 0 || slot >= kHandleCount || handle_fds_[slot] < 0) return kDosInvalidHandle;
  // Not retried on EINTR: Linux releases the descriptor whatever close() returns.
  close(handle_fds_[slot]);
  handle_fds_[slot] = -1;
  return 0;
}

int PosixDosFiles::GetHandleStamp(int16_t handle, uint16_t& time, uint16_t& date) {
  const int slot = handle - kFirstHandle;
  if (slot < 0 || slot >= kHandleCount || handle_fds_[slot] < 0) return kDosInvalidHandle;
  struct stat st;
  if (fstat(handle_fds_[slot], &st) != 0) return HostFailure(errno, false);
  PackDosStamp(st.st_mtime, time, date);
  return 0;
}

std::string PosixDosFiles::DescribeFailure(const std::string& name) const {
  std::string host_path;
  if (ResolveFile(name, host_path) != 0) {
    // As far as the name resolves, then the rest as written: the system then names what is
    // missing or in the way.
    const DosPath path = SplitDosPath(UpToZero(name));
    Location location;
    size_t resolved = 0;
    if (Start(path, get_env_, location) == 0) {
      while (resolved + 1 < path.components.size() &&
             EnterDirectory(location, path.components[resolved]) == 0) {
        ++resolved;
      }
    }
    host_path = location.Path();
    for (size_t i = resolved; i < path.components.size(); ++i) {
      const std::string& component = path.components[i];
      std::string host_name;
      if (LookUpName(host_path, component, i + 1 < path.components.size(), host_name) != 0) {
        host_name = component;
      }
      host_path = JoinPath(host_path, host_name);
    }
  }
  if (host_path.empty() || host_path[0] != '/') {
    std::vector<char> cwd(4096);
    if (getcwd(cwd.data(), cwd.size()) != nullptr) {
      host_path = host_path == "." ? std::string(cwd.data()) : JoinPath(cwd.data(), host_path);
    }
  }
  auto because = [&host_path](const char* reason) { return host_path + ": " + reason; };
  int error = 0;
  const int fd = OpenRegularHostFile(host_path, error);
  if (fd < 0) {
    return because(error == kNotRegularFile ? "not a regular file" : std::strerror(error));
  }
  close(fd);
  return because("readable now");
}

int PosixDosFiles::OpenForReading(const std::string& name, int& fd) {
  std::string host_path;
  const int error = ResolveFile(name, host_path);
  if (error != 0) return error;
  return OpenRegularFile(host_path, fd);
}

}  // namespace tarnwick
