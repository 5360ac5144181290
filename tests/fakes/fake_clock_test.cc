/*
 * Checks the fake clock's calendar arithmetic and its optional advance on each reading. The table
 * gives a start, a sleep and the expected time of day, and the steady clock must have moved by the
 * same amount.
 */
#include "fakes/fake_clock.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

LocalTime At(int year, int month, int day, int hour, int minute, int second, int micros = 0) {
  LocalTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.micros = micros;
  return t;
}

// Microseconds count too, so a lost fraction of a second fails the comparison.
bool Same(const LocalTime& a, const LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.micros == b.micros;
}

// Other tests lean on the fake's calendar: a wait that spans midnight must land on the right
// next day.
TEST(FakeClockTest, SleepRollsOverIntoTheNextDay) {
  struct Case {
    const char* name;
    LocalTime start;
    double seconds;
    LocalTime want;
  };
  // In "new year" one microsecond carries through every field up to the year. In "several days"
  // noon plus 259200 s is 302400 s, which is three days and 43200 s, so the time stays noon while
  // the date crosses the year end.
  const Case cases[] = {
      {"within the minute", At(2024, 3, 14, 12, 0, 0), 1.5, At(2024, 3, 14, 12, 0, 1, 500000)},
      {"fractions carry", At(2024, 3, 14, 12, 0, 0, 800000), 0.3,
       At(2024, 3, 14, 12, 0, 1, 100000)},
      {"midnight", At(2024, 3, 14, 23, 59, 59), 2, At(2024, 3, 15, 0, 0, 1)},
      {"end of April", At(2023, 4, 30, 23, 59, 59), 1, At(2023, 5, 1, 0, 0, 0)},
      {"28 February in a common year", At(2023, 2, 28, 23, 0, 0), 3600, At(2023, 3, 1, 0, 0, 0)},
      {"28 February in a leap year", At(2024, 2, 28, 23, 0, 0), 3600, At(2024, 2, 29, 0, 0, 0)},
      {"1900 is not a leap year", At(1900, 2, 28, 23, 0, 0), 3600, At(1900, 3, 1, 0, 0, 0)},
      {"2000 is a leap year", At(2000, 2, 28, 23, 0, 0), 3600, At(2000, 2, 29, 0, 0, 0)},
      {"new year", At(2023, 12, 31, 23, 59, 59, 999999), 0.000001, At(2024, 1, 1, 0, 0, 0)},
      {"several days", At(2023, 12, 30, 12, 0, 0), 3 * 86400.0, At(2024, 1, 2, 12, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock(c.start);
    double steady = clock.SteadySeconds();
    clock.Sleep(c.seconds);
    EXPECT_TRUE(Same(clock.Now(), c.want));
    // Compared as a difference, because the steady clock does not start at zero, and with a
    // tolerance for floating-point rounding.
    EXPECT_NEAR(clock.SteadySeconds() - steady, c.seconds, 1e-6);
  }
}

TEST(FakeClockTest, NowCanMoveTimeOn) {
  FakeClock clock(At(2024, 1, 1, 0, 0, 0));
  clock.SetAdvancePerNow(0.25);
  clock.Now();
  clock.Now();
  // This is the third reading, and it moves the clock before answering: 3 x 0.25 s is 750000
  // microseconds.
  EXPECT_TRUE(Same(clock.Now(), At(2024, 1, 1, 0, 0, 0, 750000)));
  EXPECT_EQ(clock.sleeps(), 0);
}

}  // namespace
}  // namespace tarnwick
