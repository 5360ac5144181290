#include "fileops/dos_helpers.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "dosfs/ascii_case.h"
#include "dosfs/critical_error.h"
#include "dosfs/dos_path.h"
#include "dosfs/dos_stamp.h"

namespace tarnwick {
namespace {

constexpr int16_t kTextTooShort = 2;
constexpr int16_t kDosErrorBase = 256;
constexpr size_t kStampTextLength = 8;

// The critical-error guard of FileHandleOp and FileStamp. While it is installed, a critical
// error that a file service raises is recorded instead of going to whatever handler was in
// force; the service fails the call itself, so nothing ever asks Abort, Retry, Fail, and the
// failure comes back as a code. The saved handler and the recorded number live on between
// calls, as the vector and the number would under DOS.
struct GuardState {
  bool saved = false;
  CriticalErrorHandler saved_handler = nullptr;
  int16_t recorded = 0;  // 0: no critical error during the routine
};
GuardState guard_state;

void RecordCriticalError(int critical_error) {
  guard_state.recorded = static_cast<int16_t>(critical_error & 0xFF);
}

class CriticalErrorGuard {
 public:
  CriticalErrorGuard() {
    if (!guard_state.saved) {
      guard_state.saved_handler = GetCriticalErrorHandler();
      guard_state.saved = true;
      SetCriticalErrorHandler(RecordCriticalError);
    }
    guard_state.recorded = 0;
  }
  ~CriticalErrorGuard() {
    if (guard_state.saved) {
      SetCriticalErrorHandler(guard_state.saved_handler);
      guard_state.saved = false;
    }
  }
  CriticalErrorGuard(const CriticalErrorGuard&) = delete;
  CriticalErrorGuard& operator=(const CriticalErrorGuard&) = delete;
};

// The code of one file-service call made under the guard: 256 + the DOS error when it failed,
// else the critical-error number recorded during the routine, else 0.
int16_t DosResultCode(int dos_error) {
  if (dos_error != 0) return static_cast<int16_t>(kDosErrorBase + (dos_error & 0xFF));
  return guard_state.recorded;
}

// The tens and ones digits of `value` (0 to 99) at `text[at]` and `text[at + 1]`.
void PutTwoDigits(int value, std::string& text, size_t at) {
  text[at] = static_cast<char>('0' + value / 10 % 10);
  text[at + 1] = static_cast<char>('0' + value % 10);
}

// Writes one directory record into `record` from its first character. Only the record's own
// characters change; a record shorter than the layout gets what fits of it and keeps its
// length.
void WriteDirRecord(const DosFindEntry& entry, std::string& record) {
  char columns[kDirRecordLength];
  bool written[kDirRecordLength] = {};
  const auto put = [&](size_t column, char c) {
    columns[column - 1] = c;
    written[column - 1] = true;
  };
  // The letters stand in the order R H S A D, which is not the order of the bits.
  if (entry.attributes & kAttrReadOnly) put(1, 'R');
  if (entry.attributes & kAttrHidden) put(2, 'H');
  if (entry.attributes & kAttrSystem) put(3, 'S');
  if (entry.attributes & kAttrArchive) put(4, 'A');
  if (entry.attributes & kAttrDirectory) put(5, 'D');

  const auto put_two = [&](size_t column, int value) {
    put(column, static_cast<char>('0' + value / 10 % 10));
    put(column + 1, static_cast<char>('0' + value % 10));
  };
  const DosStampFields stamp = UnpackDosStamp(entry.time, entry.date);
  put_two(6, stamp.hours);
  put(8, ':');
  put_two(9, stamp.minutes);
  put(11, ':');
  put_two(12, stamp.seconds);
  put_two(14, stamp.month);
  put(16, '-');
  put_two(17, stamp.day);
  put(19, '-');
  std::string year_field = "      ";  // short enough to stay inside the string object
  FormatNumberField(static_cast<int16_t>(stamp.year), year_field);
  for (size_t i = 0; i < 4; ++i) put(20 + i, year_field[2 + i]);
  for (size_t i = 0; i < 4; ++i) put(24 + i, static_cast<char>((entry.size >> (8 * i)) & 0xFF));
  const size_t name_length = std::min(entry.name.size(), kDirRecordNameLength);
  for (size_t i = 0; i < name_length; ++i) put(kDirRecordNameAt + 1 + i, entry.name[i]);

  const size_t limit = std::min(record.size(), kDirRecordLength);
  for (size_t i = 0; i < limit; ++i) {
    if (written[i]) record[i] = columns[i];
  }
}

}  // namespace

void CountMatchingFiles(DosFiles& files, const std::string& pattern, int16_t& count) {
  const size_t found = files.Find(std::string(UpToZero(pattern)), kSearchAll).size();
  // The count stops at the largest 16-bit number instead of wrapping round, so a huge
  // directory never reads as holding nothing.
  count = static_cast<int16_t>(std::min<size_t>(found, 32767));
}

bool FileIsThere(DosFiles& files, const std::string& name) {
  int16_t count = 0;
  CountMatchingFiles(files, name + '\0', count);
  return count != 0;
}

void UpcaseInPlace(std::string& text) {
  for (char& c : text) c = AsciiUpper(c);
}

void ListDirectory(DosFiles& files, const std::string& pattern, DirRecordArray& records) {
  const std::vector<DosFindEntry> entries = files.Find(std::string(UpToZero(pattern)), kSearchAll);
  // Entries beyond the array's last element are dropped; the list search reads element 0.
  const size_t count = std::min(entries.size(), records.size());
  for (size_t i = 0; i < count; ++i) WriteDirRecord(entries[i], records[i]);
}

void FileHandleOp(DosFiles& files, int16_t operation, const std::string& name, int16_t access_mode,
                  int16_t attribute, int16_t& handle, int16_t& error) {
  (void)attribute;  // neither the open nor the close takes one
  CriticalErrorGuard guard;
  int16_t code;
  if (name.empty()) {
    code = DosResultCode(files.CloseHandle(handle));
  } else if (operation == 0) {
    int16_t opened = handle;
    code = DosResultCode(files.OpenHandle(std::string(UpToZero(name)), access_mode & 0xFF, opened));
    if (code == 0) handle = opened;
  } else {
    code = DosResultCode(kDosInvalidFunction);  // only the open exists; nothing creates a file
  }
  error = code;
}

void FileStamp(DosFiles& files, int16_t handle, int16_t operation, std::string& time_text,
               std::string& date_text, int16_t& error) {
  CriticalErrorGuard guard;
  if (date_text.size() < kStampTextLength || time_text.size() < kStampTextLength) {
    error = kTextTooShort;
    return;
  }
  if (operation != 1) {
    error = DosResultCode(kDosInvalidFunction);  // only reading exists; nothing sets a stamp
    return;
  }
  uint16_t time = 0;
  uint16_t date = 0;
  const int16_t code = DosResultCode(files.GetHandleStamp(handle, time, date));
  if (code == 0) {
    const DosStampFields stamp = UnpackDosStamp(time, date);
    PutTwoDigits(stamp.month, date_text, 0);
    PutTwoDigits(stamp.day, date_text, 3);
    PutTwoDigits(stamp.year % 100, date_text, 6);
    PutTwoDigits(stamp.hours, time_text, 0);
    PutTwoDigits(stamp.minutes, time_text, 3);
    PutTwoDigits(stamp.seconds, time_text, 6);
  }
  error = code;
}

void FormatNumberField(int16_t number, std::string& field) {
  for (size_t i = 0; i < 6; ++i) field[i] = ' ';
  int value = std::abs(static_cast<int>(number));  // -32768 has no 16-bit absolute value
  size_t at = 6;
  do {
    field[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (number < 0) field[at - 1] = '-';
}

}  // namespace tarnwick
