/*
 * Makes a uniquely named directory for a test, fills it through paths relative to it, and deletes
 * it in the destructor; a separate helper turns local dates into time_t values.
 */
#include "fakes/temp_dir.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace tarnwick {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tarnwick-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the buffer must be writable and holds the real path
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  for (fs::recursive_directory_iterator
           it(path_, fs::directory_options::skip_permission_denied, ignored),
       end;
       it != end; it.increment(ignored)) {
    // chmod follows links and could change rights outside the directory, so links are skipped. A
    // directory gets its rights back before the iterator steps into it.
    if (!it->is_symlink(ignored)) chmod(it->path().c_str(), 0700);
  }
  fs::remove_all(path_, ignored);
}

void TempDir::MakeFile(const std::string& relative, const std::string& content) const {
  std::ofstream(Host(relative), std::ios::binary | std::ios::trunc) << content;
}

void TempDir::MakeDir(const std::string& relative) const { fs::create_directories(Host(relative)); }

bool TempDir::SetMtime(const std::string& relative, time_t when) const {
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  return utimensat(AT_FDCWD, Host(relative).c_str(), times, 0) == 0;
}

time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm local {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // -1 lets mktime work out whether daylight saving applies on that date.
  local.tm_isdst = -1;
  return mktime(&local);
}

}  // namespace tarnwick
