#ifndef TARNWICK_PLATFORM_DOS_STAMP_H_
#define TARNWICK_PLATFORM_DOS_STAMP_H_

#include <cstdint>
#include <ctime>

namespace tarnwick {

// Packs a host time as DOS packs a file's date and time, in local time (TZ honoured):
// time = hours << 11 | minutes << 5 | seconds / 2, date = (year - 1980) << 9 | month << 5 | day.
// DOS dates run from 1980 to 2107: earlier times give 1 January 1980 00:00:00, later ones
// 31 December 2107 23:59:58.
void PackDosStamp(time_t host_time, uint16_t& time, uint16_t& date);

}  // namespace tarnwick

#endif  // TARNWICK_PLATFORM_DOS_STAMP_H_
