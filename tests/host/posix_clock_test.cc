#include "host/posix_clock.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace tarnwick {
namespace {

// Sets TZ for one test and puts the old value back.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTz() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// The seconds of CLOCK_REALTIME, which the clock reads. time() may not do: it can follow the
// coarse clock, a tick behind, and so still say the old second just after one has begun.
time_t RealtimeSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

bool Matches(const LocalTime& now, time_t t) {
  struct tm tm;
  gmtime_r(&t, &tm);
  return now.year == tm.tm_year + 1900 && now.month == tm.tm_mon + 1 && now.day == tm.tm_mday &&
         now.hour == tm.tm_hour && now.minute == tm.tm_min && now.second == tm.tm_sec;
}

TEST(PosixClockTest, NowIsTheLocalTimeOfTheTzVariable) {
  struct Case {
    const char* tz;
    int offset_hours;  // east of UTC
  };
  for (const Case& c : {Case{"UTC0", 0}, Case{"XXX-5", 5}, Case{"YYY+3", -3}}) {
    SCOPED_TRACE(c.tz);
    ScopedTz tz(c.tz);
    PosixClock clock;
    time_t before = RealtimeSeconds() + c.offset_hours * 3600;
    LocalTime now = clock.Now();
    time_t after = RealtimeSeconds() + c.offset_hours * 3600;
    EXPECT_TRUE(Matches(now, before) || Matches(now, after));
    EXPECT_GE(now.micros, 0);
    EXPECT_LE(now.micros, 999999);
  }
}

TEST(PosixClockTest, SleepMovesTheSteadyClockOn) {
  PosixClock clock;
  double start = clock.SteadySeconds();
  clock.Sleep(0.02);
  EXPECT_GE(clock.SteadySeconds() - start, 0.02);
  clock.Sleep(-1);  // nothing to wait for
  clock.Sleep(0);
}

void OnSignal(int) {}

TEST(PosixClockTest, SleepEndsEarlyWhenASignalArrives) {
  struct sigaction action = {}, old;
  action.sa_handler = OnSignal;
  sigaction(SIGUSR1, &action, &old);
  pthread_t self = pthread_self();
  // The signal is sent again and again until the sleep has ended: one sent before the sleep
  // began would find nothing to cut short.
  std::atomic<bool> woke{false};
  std::thread poke([self, &woke] {
    while (!woke) {
      struct timespec ts = {0, 20 * 1000 * 1000};
      nanosleep(&ts, nullptr);
      pthread_kill(self, SIGUSR1);
    }
  });
  PosixClock clock;
  double start = clock.SteadySeconds();
  clock.Sleep(60);
  double slept = clock.SteadySeconds() - start;
  woke = true;
  poke.join();
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_LT(slept, 30);
}

}  // namespace
}  // namespace tarnwick
