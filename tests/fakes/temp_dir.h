#ifndef TARNWICK_TESTS_FAKES_TEMP_DIR_H_
#define TARNWICK_TESTS_FAKES_TEMP_DIR_H_

#include <ctime>
#include <string>

namespace tarnwick {

// A fresh directory under the system's temporary directory, removed with all it holds (rights
// that a test took away are given back first) when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The host path of `relative` inside the directory.
  std::string Host(const std::string& relative) const { return path_ + "/" + relative; }
  // Creates (or replaces) a file with `content`.
  void MakeFile(const std::string& relative, const std::string& content = "") const;
  // Creates a directory and the missing ones above it.
  void MakeDir(const std::string& relative) const;
  // Sets the modification (and access) time; false when the host refuses.
  bool SetMtime(const std::string& relative, time_t when) const;

 private:
  std::string path_;
};

// The time_t of a local date and time (TZ honoured).
time_t LocalTime(int year, int month, int day, int hour, int minute, int second);

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_FAKES_TEMP_DIR_H_
