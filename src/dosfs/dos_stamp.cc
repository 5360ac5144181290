#include "dosfs/dos_stamp.h"

namespace tarnwick {
namespace {

constexpr int kFirstYear = kDosFirstYear;
constexpr int kLastYear = kFirstYear + 127;  // the year field has 7 bits

}  // namespace

void PackDosStamp(time_t host_time, uint16_t& time, uint16_t& date) {
  struct tm local {};
  const bool known = localtime_r(&host_time, &local) != nullptr;
  const int year = local.tm_year + 1900;
  // localtime_r fails only for times too far out for a year to be represented.
  if ((known && year < kFirstYear) || (!known && host_time < 0)) {
    time = 0;
    date = (1 << 5) | 1;
    return;
  }
  if (!known || year > kLastYear) {
    time = (23 << 11) | (59 << 5) | 29;
    date = ((kLastYear - kFirstYear) << 9) | (12 << 5) | 31;
    return;
  }
  // A leap second (tm_sec 60) packs as 30, which the 5-bit field still holds.
  time = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  date = static_cast<uint16_t>((year - kFirstYear) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
}

}  // namespace tarnwick
