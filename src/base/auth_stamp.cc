/*
 * Moves a clock time or a dated stamp by some minutes and returns it in the layout it came in. The
 * helpers check length and digits before any arithmetic. ShiftAuthStamp tries the five-character
 * form first, then the dated one, and returns any other text unchanged.
 */
#include "base/auth_stamp.h"

#include <cstdio>
#include <ctime>

namespace tarnwick {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The two digits at `at` as a number, or -1.
int TwoDigits(const std::string& text, size_t at) {
  if (at + 2 > text.size() || !IsDigit(text[at]) || !IsDigit(text[at + 1])) return -1;
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

bool IsClockAt(const std::string& text, size_t at) {
  return at + 5 <= text.size() && text[at + 2] == ':' && TwoDigits(text, at) >= 0 &&
         TwoDigits(text, at) < 24 && TwoDigits(text, at + 3) >= 0 && TwoDigits(text, at + 3) < 60;
}

}  // namespace

std::string ShiftAuthStamp(const std::string& stamp, int minutes) {
  if (minutes == 0) return stamp;
  char text[32];
  if (stamp.size() == 5 && IsClockAt(stamp, 0)) {
    constexpr long kDay = 24 * 60;
    // The remainder keeps the sign, hence the correction below: 00:10 less 20 is -10, then 1430,
    // or 23:50.
    long total = (TwoDigits(stamp, 0) * 60L + TwoDigits(stamp, 3) + minutes) % kDay;
    if (total < 0) total += kDay;
    std::snprintf(text, sizeof text, "%02ld:%02ld", total / 60, total % 60);
    return text;
  }
  const int month = TwoDigits(stamp, 0);
  const int day = TwoDigits(stamp, 3);
  const int year = TwoDigits(stamp, 6);
  // The length is tested first because the separators are then read by index.
  if (stamp.size() < 14 || month < 1 || month > 12 || day < 1 || day > 31 || year < 0 ||
      stamp[2] != '-' || stamp[5] != '-' || !IsClockAt(stamp, 9)) {
    return stamp;
  }
  // Two-digit years as the boards of the time wrote them: 80-99 are 1980-1999.
  struct tm when {};
  when.tm_year = (year >= 80 ? 1900 + year : 2000 + year) - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = TwoDigits(stamp, 9);
  // The minutes may leave 0 to 59, since timegm normalises them: 12-31-99 23:50 plus 20 becomes
  // 01-01-00 00:10.
  when.tm_min = TwoDigits(stamp, 12) + minutes;
  // Calendar arithmetic only: UTC has no daylight-saving gaps to skip.
  const time_t moved = timegm(&when);
  struct tm out {};
  gmtime_r(&moved, &out);
  std::snprintf(text, sizeof text, "%02d-%02d-%02d%c%02d:%02d", out.tm_mon + 1, out.tm_mday,
                out.tm_year % 100, stamp[8], out.tm_hour, out.tm_min);
  // At least 14 characters are certain here, so substr cannot throw; exactly 14 adds nothing.
  return text + stamp.substr(14);
}

}  // namespace tarnwick
