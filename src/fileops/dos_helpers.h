#ifndef TARNWICK_FILEOPS_DOS_HELPERS_H_
#define TARNWICK_FILEOPS_DOS_HELPERS_H_

#include <cstdint>
#include <string>

#include "base/dir_record.h"
#include "dosfs/dos_files.h"

namespace tarnwick {

// The DOS file helpers take the caller's own variables by reference and write results into
// them; they never resize a text the caller made. A pattern or name is read up to its first
// zero byte (the caller appends one).

// Number of entries matching `pattern` with search attribute 0F7h; 0 for every failure.
void CountMatchingFiles(DosFiles& files, const std::string& pattern, int16_t& count);

// Whether the directory shows an entry that `name` (no zero byte needed) matches, as the
// start-up order looks for the door's own files.
bool FileIsThere(DosFiles& files, const std::string& name);

// Turns the bytes a-z of `text` into A-Z in place; every other byte stays.
void UpcaseInPlace(std::string& text);

// Writes one directory record (base/dir_record.h gives the layout) per matching entry into
// records[0], records[1], ... (at most records.size()); nothing is written when nothing
// matches. Unwritten columns keep their characters.
// REQUIRES: each element at least kDirRecordLength characters long.
void ListDirectory(DosFiles& files, const std::string& pattern, DirRecordArray& records);

// Operation 0 with a name: opens it with `access_mode` and stores the handle. An empty name:
// closes `handle`. `error`: 0, or 256 + the DOS error number.
void FileHandleOp(DosFiles& files, int16_t operation, const std::string& name, int16_t access_mode,
                  int16_t attribute, int16_t& handle, int16_t& error);

// Operation 1: writes the handle's date (MM-DD-YY) and time (HH:MM:SS) digits into positions
// 1-2, 4-5 and 7-8 of the two texts; the separators are the caller's. `error`: 0; 2 when a text
// is shorter than 8 characters (nothing written); 256 + the DOS error number.
void FileStamp(DosFiles& files, int16_t handle, int16_t operation, std::string& time_text,
               std::string& date_text, int16_t& error);

// Writes `number` right-aligned into the first 6 characters of `field`, blanks before it and a
// "-" right before the first digit when negative. REQUIRES: field at least 6 characters.
void FormatNumberField(int16_t number, std::string& field);

}  // namespace tarnwick

#endif  // TARNWICK_FILEOPS_DOS_HELPERS_H_
