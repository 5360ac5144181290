/*
 * Answers DOS file calls from tables that a test fills beforehand. The handle and reading calls
 * first ask Forced() for a chosen failure and only then look at the tables, where a directory
 * entry wins over a file of the same name. Handles carry just a time and date stamp, while
 * OpenForReading gives a real descriptor that the caller must close. Names and patterns are
 * recorded before any check, so failed attempts show up too.
 */
#include "fakes/fake_dos_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "dosfs/critical_error.h"

namespace tarnwick {

void FakeDosFiles::SetEntries(const std::string& pattern, std::vector<DosFindEntry> entries) {
  entries_[pattern] = std::move(entries);
}

void FakeDosFiles::AddFile(const std::string& name, uint16_t time, uint16_t date) {
  files_[name] = Stamp{time, date};
}

void FakeDosFiles::AddDirectory(const std::string& name) { directories_.insert(name); }

void FakeDosFiles::SetContent(const std::string& name, const std::string& content) {
  contents_[name] = content;
}

void FakeDosFiles::MapHostFile(const std::string& name, const std::string& host_path) {
  host_files_[name] = host_path;
}

void FakeDosFiles::FailWith(Call call, int dos_error) { failures_[call] = dos_error; }

void FakeDosFiles::RaiseDuring(Call call, int critical_error) {
  critical_errors_[call] = critical_error;
}

// Both kinds of trouble may be set for one call: the critical error is raised first, then the DOS
// error is returned. With only a critical error set the result is 0, so the calling method goes on
// with its normal work.
int FakeDosFiles::Forced(Call call) {
  const auto critical = critical_errors_.find(call);
  if (critical != critical_errors_.end() && critical->second != 0) {
    RaiseCriticalError(critical->second);
  }
  const auto failure = failures_.find(call);
  return failure == failures_.end() ? 0 : failure->second;
}

std::vector<DosFindEntry> FakeDosFiles::Find(const std::string& pattern,
                                             uint8_t search_attributes) {
  find_patterns_.push_back(pattern);
  find_attributes_.push_back(search_attributes);
  std::vector<DosFindEntry> found;
  const auto it = entries_.find(pattern);
  if (it == entries_.end()) return found;
  for (const DosFindEntry& entry : it->second) {
    // The pattern's entries stay as declared; each search filters them anew by its own attributes.
    if (DosSearchAllows(entry.attributes, search_attributes)) found.push_back(entry);
  }
  return found;
}

int FakeDosFiles::OpenHandle(const std::string& name, int access_mode, int16_t& handle) {
  (void)access_mode;
  opened_names_.push_back(name);
  if (const int error = Forced(Call::kOpenHandle)) return error;
  if (directories_.count(name) != 0) return kDosAccessDenied;
  const auto file = files_.find(name);
  if (file == files_.end()) return kDosFileNotFound;
  int16_t next = 5;  // the lowest free handle, as DOS hands them out
  while (open_handles_.count(next) != 0) ++next;
  // The stamp is copied, so a later AddFile() for this name affects only handles opened after it.
  open_handles_[next] = file->second;
  handle = next;
  return 0;
}

int FakeDosFiles::CloseHandle(int16_t handle) {
  if (const int error = Forced(Call::kCloseHandle)) return error;
  // A handle that is not open, or was closed before, erases nothing and so gives
  // kDosInvalidHandle.
  return open_handles_.erase(handle) != 0 ? 0 : kDosInvalidHandle;
}

int FakeDosFiles::GetHandleStamp(int16_t handle, uint16_t& time, uint16_t& date) {
  if (const int error = Forced(Call::kGetHandleStamp)) return error;
  const auto it = open_handles_.find(handle);
  if (it == open_handles_.end()) return kDosInvalidHandle;
  time = it->second.time;
  date = it->second.date;
  return 0;
}

std::string FakeDosFiles::DescribeFailure(const std::string& name) const {
  // Looks the failure up directly, since Forced() could raise a critical error again just for
  // describing one.
  if (const auto forced = failures_.find(Call::kOpenForReading);
      forced != failures_.end() && forced->second != 0) {
    return name + ": DOS error " + std::to_string(forced->second);
  }
  if (directories_.count(name) != 0) return name + ": Is a directory";
  if (contents_.count(name) != 0 || host_files_.count(name) != 0) return name + ": readable now";
  return name + ": No such file or directory";
}

int FakeDosFiles::OpenForReading(const std::string& name, int& fd) {
  opened_names_.push_back(name);
  if (const int error = Forced(Call::kOpenForReading)) return error;
  if (directories_.count(name) != 0) return kDosAccessDenied;
  // Declared content wins over a host file mapped to the same name. Each open fills a new memory
  // file, so readers do not share a position.
  if (const auto content = contents_.find(name); content != contents_.end()) {
    const int memory_fd = memfd_create("fake-dos-file", MFD_CLOEXEC);
    if (memory_fd < 0) return kDosTooManyOpenFiles;
    const std::string& bytes = content->second;
    size_t done = 0;
    while (done < bytes.size()) {
      // write() may take fewer bytes than asked, so `done` marks where the next round resumes.
      const ssize_t n = write(memory_fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(memory_fd);
        return kDosAccessDenied;
      }
      done += static_cast<size_t>(n);
    }
    // Writing left the position at the end; without this seek the reader would meet end of file at
    // once.
    lseek(memory_fd, 0, SEEK_SET);
    fd = memory_fd;
    return 0;
  }
  if (const auto host = host_files_.find(name); host != host_files_.end()) {
    int host_fd;
    do {
      host_fd = open(host->second.c_str(), O_RDONLY | O_CLOEXEC);
    } while (host_fd < 0 && errno == EINTR);
    if (host_fd < 0) return errno == ENOENT ? kDosFileNotFound : kDosAccessDenied;
    fd = host_fd;
    return 0;
  }
  return kDosFileNotFound;
}

}  // namespace tarnwick
