/*
 * Keeps a time of day and a steady count that move together through Advance, which Sleep and Now
 * also use. Set changes the time of day alone.
 */
#include "fakes/fake_clock.h"

#include <cmath>
#include <cstdint>

namespace tarnwick {

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

FakeClock::FakeClock() {
  now_.year = 2024;
  now_.month = 3;
  now_.day = 14;
  now_.hour = 12;
}

void FakeClock::Advance(double seconds) {
  // Written as a negation so that NaN is turned away along with zero and negative values.
  if (!(seconds > 0)) return;
  steady_ += seconds;
  // Whole microseconds keep the carry exact: 800000 plus 0.3 s is 1100000, one second and 100000
  // left over.
  int64_t micros = static_cast<int64_t>(std::llround(seconds * 1e6)) + now_.micros;
  now_.micros = static_cast<int>(micros % 1000000);
  int64_t secs = micros / 1000000 + now_.second + 60 * (now_.minute + 60 * int64_t{now_.hour});
  int64_t days = secs / 86400;
  secs %= 86400;
  now_.hour = static_cast<int>(secs / 3600);
  now_.minute = static_cast<int>(secs / 60 % 60);
  now_.second = static_cast<int>(secs % 60);
  for (; days > 0; --days) {
    if (++now_.day > DaysInMonth(now_.year, now_.month)) {
      now_.day = 1;
      if (++now_.month > 12) {
        now_.month = 1;
        ++now_.year;
      }
    }
  }
}

double FakeClock::SteadySeconds() {
  if (on_steady_) on_steady_();
  return steady_;
}

LocalTime FakeClock::Now() {
  Advance(advance_per_now_);
  return now_;
}

void FakeClock::Sleep(double seconds) {
  // Every call counts, even one for zero seconds.
  ++sleeps_;
  if (seconds > 0) slept_ += seconds;
  Advance(seconds);
}

}  // namespace tarnwick
