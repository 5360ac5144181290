#ifndef TARNWICK_DOSFS_DOS_FILES_H_
#define TARNWICK_DOSFS_DOS_FILES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {

// DOS attribute bits of a directory entry.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolume = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
// Every bit but the volume label: hidden, system and directory entries are found too.
constexpr uint8_t kSearchAll = 0xF7;

// True when find first / find next return an entry with `attributes` for `search_attributes`:
// hidden, system and directory entries only when the search asks for those bits, plain files
// (read-only and archive bits alone) always.
constexpr bool DosSearchAllows(uint8_t attributes, uint8_t search_attributes) {
  return (attributes & (kAttrHidden | kAttrSystem | kAttrDirectory) & ~search_attributes) == 0;
}

// DOS error numbers, all in one table: the ones the file services give and the ones the DOS
// file helpers give for an operation they do not have.
constexpr int kDosInvalidFunction = 1;
constexpr int kDosFileNotFound = 2;
constexpr int kDosPathNotFound = 3;
constexpr int kDosTooManyOpenFiles = 4;
constexpr int kDosAccessDenied = 5;
constexpr int kDosInvalidHandle = 6;
constexpr int kDosInsufficientMemory = 8;
constexpr int kDosInvalidAccessCode = 12;
constexpr int kDosGeneralFailure = 31;

// One directory entry as DOS find first / find next report it.
struct DosFindEntry {
  std::string name;        // at most 12 characters; opening this name opens the entry
  uint8_t attributes = 0;  // kAttr* bits
  uint16_t time = 0;       // packed: hours << 11 | minutes << 5 | seconds / 2
  uint16_t date = 0;       // packed: (year - 1980) << 9 | month << 5 | day
  uint32_t size = 0;       // bytes, saturated at FFFFFFFFh
};

// The DOS file services, over the host's files. Names are DOS names: an optional drive letter,
// "\" or "/" between components, each component matched to the host ignoring case.
class DosFiles {
 public:
  virtual ~DosFiles() = default;
  // The entries that match `pattern` (DOS wildcards allowed in its last component) and whose
  // attributes are allowed by `search_attributes`, in directory order. Any failure (missing
  // drive or directory, bad name) gives no entries.
  virtual std::vector<DosFindEntry> Find(const std::string& pattern, uint8_t search_attributes) = 0;
  // Opens a file through a DOS handle. Returns 0 and sets `handle`, or a DOS error number and
  // leaves `handle` alone. access_mode: low byte as DOS takes it (0 read, 1 write, 2 both).
  virtual int OpenHandle(const std::string& name, int access_mode, int16_t& handle) = 0;
  // Returns 0, or kDosInvalidHandle for a handle that is not open.
  virtual int CloseHandle(int16_t handle) = 0;
  // The handle's modification date and time, packed as DOS packs them. 0 or a DOS error.
  virtual int GetHandleStamp(int16_t handle, uint16_t& time, uint16_t& date) = 0;
  // Opens a file for sequential reading. Returns 0 and a host descriptor (O_CLOEXEC, owned by
  // the caller) or a DOS error number. Only regular files open; a directory or a device gives
  // kDosAccessDenied, so a reader can never block on a FIFO.
  virtual int OpenForReading(const std::string& name, int& fd) = 0;
  // For the sysop: where `name` is on the host and why it cannot be opened for reading, in
  // the system's words, as "/srv/door/TARNWICK.CFG: Permission denied". A name that does not
  // resolve is shown as far as it does, the rest as written.
  virtual std::string DescribeFailure(const std::string& name) const = 0;
};

}  // namespace tarnwick

#endif  // TARNWICK_DOSFS_DOS_FILES_H_
