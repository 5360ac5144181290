#include "host/posix_clock.h"

#include <time.h>

#include <algorithm>
#include <cmath>

namespace tarnwick {

PosixClock::PosixClock() {
  // localtime_r need not read TZ itself.
  tzset();
}

LocalTime PosixClock::Now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  LocalTime now;
  if (localtime_r(&ts.tv_sec, &tm) == nullptr) return now;
  now.year = tm.tm_year + 1900;
  now.month = tm.tm_mon + 1;
  now.day = tm.tm_mday;
  now.hour = tm.tm_hour;
  now.minute = tm.tm_min;
  now.second = std::min(tm.tm_sec, 59);  // a leap second reads as the second before it
  now.micros = static_cast<int>(ts.tv_nsec / 1000);
  return now;
}

namespace {

double SecondsOn(clockid_t clock) {
  struct timespec ts;
  clock_gettime(clock, &ts);
  // A product, not a quotient: the live refresh reads this clock twice a line, and a division
  // costs several times a multiplication.
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

double PosixClock::SteadySeconds() { return SecondsOn(CLOCK_MONOTONIC); }

double PosixClock::CoarseSteadySeconds() { return SecondsOn(CLOCK_MONOTONIC_COARSE); }

void PosixClock::Sleep(double seconds) {
  if (!(seconds > 0)) return;  // also NaN
  seconds = std::min(seconds, 1e9);
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(seconds);
  ts.tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
  if (ts.tv_nsec > 999999999) ts.tv_nsec = 999999999;
  nanosleep(&ts, nullptr);  // EINTR: return early
}

Clock& SystemClock() {
  static PosixClock clock;
  return clock;
}

int64_t MonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace tarnwick
