#ifndef TARNWICK_BASE_DIR_RECORD_H_
#define TARNWICK_BASE_DIR_RECORD_H_

#include <array>
#include <cstddef>
#include <string>

#include "base/text_rules.h"

namespace tarnwick {

// A directory record: the fixed-layout text ListDirectory writes for one directory entry,
// columns counted from 1.
//
//   1-5    the letters R H S A D of the set attribute bits, in that order
//   6-13   the time as HH:MM:SS
//   14-23  the date as MM-DD-YYYY
//   24-27  the size's four bytes, least significant first, not as text
//   28-39  the name, at most 12 characters
//
// A column whose attribute bit is clear, and every column after the name, is not written and
// keeps what the element held; the list search prepares each element as kDirRecordWidth blanks
// so that a record still all blanks means nothing matched.
constexpr size_t kDirRecordWidth = 40;
constexpr size_t kDirRecordLength = 39;  // columns ListDirectory writes at the most
constexpr size_t kDirRecordNameAt = 27;  // offset of column 28, where the name starts
constexpr size_t kDirRecordNameLength = 12;

// The records the list search hands ListDirectory: one element per matching entry, of which
// the search reads only the first. Entries beyond the last element are dropped.
constexpr size_t kDirRecordCount = 11;
using DirRecordArray = std::array<std::string, kDirRecordCount>;

// The name columns of a record, blanks after a short name included.
// REQUIRES: record at least kDirRecordNameAt characters long.
inline std::string DirRecordName(const std::string& record) {
  return record.substr(kDirRecordNameAt, kDirRecordNameLength);
}

// How long the directory part of a configured list name is (through its last \ or /; 0 when
// it has none).
inline size_t ListDirectoryLength(const std::string& configured) {
  return configured.find_last_of("\\/") + 1;
}

// The list a board names, as the directory found it: the configured name's directory part (so
// a list in a subdirectory of the list directory is opened where it was found), then the name
// the directory reports in `record`, without its trailing blanks.
inline std::string FoundListName(const std::string& configured, const std::string& record) {
  std::string found = configured.substr(0, ListDirectoryLength(configured));
  found += TrimBlanks(DirRecordName(record));
  return found;
}

}  // namespace tarnwick

#endif  // TARNWICK_BASE_DIR_RECORD_H_
