#include "base/auth_stamp.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(ShiftAuthStamp, MovesTheStampInTheFormItHas) {
  struct Case {
    const char* stamp;
    int minutes;
    const char* want;
  };
  const Case cases[] = {
      {"11:00", 5, "11:05"},
      {"11:00", -5, "10:55"},
      {"23:58", 5, "00:03"},  // round the clock: the HH:MM stamp has no date
      {"00:02", -5, "23:57"},
      {"12-31-26 23:58", 5, "01-01-27 00:03"},        // the date carries over midnight and the year
      {"03-01-28 00:02", -5, "02-29-28 23:57"},       // a leap year
      {"12-24-99 10:00", 10, "12-24-99 10:10"},       // 99 is 1999
      {"12-24-26 10:00:30", 5, "12-24-26 10:05:30"},  // seconds stay as they are
      {"12-24-26", 5, "12-24-26"},                    // a date alone has no time to move
      {"not a stamp", 5, "not a stamp"},
      {"25:00", 5, "25:00"},
      {"", 5, ""},
      {"11:00", 0, "11:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp);
    EXPECT_EQ(ShiftAuthStamp(c.stamp, c.minutes), c.want) << c.minutes;
  }
}

}  // namespace
}  // namespace tarnwick
