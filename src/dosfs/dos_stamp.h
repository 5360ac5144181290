#ifndef TARNWICK_DOSFS_DOS_STAMP_H_
#define TARNWICK_DOSFS_DOS_STAMP_H_

#include <cstdint>
#include <ctime>

namespace tarnwick {

// The year a packed DOS date counts from.
constexpr int kDosFirstYear = 1980;

// Packs a host time as DOS packs a file's date and time, in local time (TZ honoured):
// time = hours << 11 | minutes << 5 | seconds / 2, date = (year - 1980) << 9 | month << 5 | day.
// DOS dates run from 1980 to 2107: earlier times give 1 January 1980 00:00:00, later ones
// 31 December 2107 23:59:58.
void PackDosStamp(time_t host_time, uint16_t& time, uint16_t& date);

// A packed DOS date and time taken apart, field by field as DOS packed them (no check that
// they name a real day).
struct DosStampFields {
  int year;     // kDosFirstYear to 2107
  int month;    // 0 to 15
  int day;      // 0 to 31
  int hours;    // 0 to 31
  int minutes;  // 0 to 63
  int seconds;  // the packed value times 2: 0 to 62, always even
};
constexpr DosStampFields UnpackDosStamp(uint16_t time, uint16_t date) {
  return {(date >> 9) + kDosFirstYear, (date >> 5) & 0x0F, date & 0x1F, time >> 11,
          (time >> 5) & 0x3F,          (time & 0x1F) * 2};
}

}  // namespace tarnwick

#endif  // TARNWICK_DOSFS_DOS_STAMP_H_
