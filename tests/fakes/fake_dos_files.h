#ifndef TARNWICK_TESTS_FAKES_FAKE_DOS_FILES_H_
#define TARNWICK_TESTS_FAKES_FAKE_DOS_FILES_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dosfs/dos_files.h"

namespace tarnwick {

// DOS file services that a test sets up: the entries each pattern finds, the files a handle
// opens, what a reader reads, and chosen failures. Names and patterns are compared exactly as
// given (no case folding, no path resolution).
class FakeDosFiles : public DosFiles {
 public:
  enum class Call { kOpenHandle, kCloseHandle, kGetHandleStamp, kOpenForReading };

  // Find(pattern, ...) gives `entries`, in this order, less those the search attributes keep
  // out (the DOS rule: hidden, system and directory entries only when asked for).
  void SetEntries(const std::string& pattern, std::vector<DosFindEntry> entries);
  // OpenHandle(name) opens a handle whose stamp is `time` and `date`.
  void AddFile(const std::string& name, uint16_t time, uint16_t date);
  // OpenHandle(name) and OpenForReading(name) give kDosAccessDenied, as for a directory.
  void AddDirectory(const std::string& name);
  // OpenForReading(name) gives a descriptor (a memory file) that reads `content`.
  void SetContent(const std::string& name, const std::string& content);
  // OpenForReading(name) opens the host file `host_path` read-only.
  void MapHostFile(const std::string& name, const std::string& host_path);
  // From now on `call` fails with DOS error `dos_error` and does nothing; 0 makes it work again.
  void FailWith(Call call, int dos_error);
  // From now on `call` raises critical error `critical_error` (0: none) through the
  // critical-error vector and then does its work and reports success.
  void RaiseDuring(Call call, int critical_error);

  // What the code under test asked for.
  const std::vector<std::string>& find_patterns() const { return find_patterns_; }
  const std::vector<uint8_t>& find_attributes() const { return find_attributes_; }
  const std::vector<std::string>& opened_names() const { return opened_names_; }
  size_t open_handle_count() const { return open_handles_.size(); }
  bool IsOpen(int16_t handle) const { return open_handles_.count(handle) != 0; }

  std::vector<DosFindEntry> Find(const std::string& pattern, uint8_t search_attributes) override;
  int OpenHandle(const std::string& name, int access_mode, int16_t& handle) override;
  int CloseHandle(int16_t handle) override;
  int GetHandleStamp(int16_t handle, uint16_t& time, uint16_t& date) override;
  int OpenForReading(const std::string& name, int& fd) override;
  // "<name>: <why>": the forced failure as a DOS error, a directory, or a name it does not
  // know; "readable now" for a file it would open.
  std::string DescribeFailure(const std::string& name) const override;

 private:
  struct Stamp {
    uint16_t time;
    uint16_t date;
  };
  // The forced DOS error of `call` (0: none), after raising its critical error if one is set.
  int Forced(Call call);

  std::map<std::string, std::vector<DosFindEntry>> entries_;
  std::map<std::string, Stamp> files_;
  std::set<std::string> directories_;
  std::map<std::string, std::string> contents_;
  std::map<std::string, std::string> host_files_;
  std::map<Call, int> failures_;
  std::map<Call, int> critical_errors_;
  std::map<int16_t, Stamp> open_handles_;
  std::vector<std::string> find_patterns_;
  std::vector<uint8_t> find_attributes_;
  std::vector<std::string> opened_names_;
};

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_FAKES_FAKE_DOS_FILES_H_
