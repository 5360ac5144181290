#ifndef TARNWICK_HOST_POSIX_CLOCK_H_
#define TARNWICK_HOST_POSIX_CLOCK_H_

#include <cstdint>

#include "host/clock.h"
#include "host/system_clock.h"

namespace tarnwick {

// The system's clocks: the local time of day (the TZ variable honoured), CLOCK_MONOTONIC for
// measuring waits (and its coarse variant for frequent checks), nanosleep() for sleeping.
class PosixClock : public Clock {
 public:
  PosixClock();
  LocalTime Now() override;
  double SteadySeconds() override;
  // CLOCK_MONOTONIC_COARSE: a memory read, where CLOCK_MONOTONIC reads the processor's counter.
  double CoarseSteadySeconds() override;
  // Returns early when a signal arrives, so a hang-up is acted on at once.
  void Sleep(double seconds) override;
};

// CLOCK_MONOTONIC in whole milliseconds: the deadline of the consoles' bounded waits at exit,
// which are not handed a Clock.
int64_t MonotonicMs();

}  // namespace tarnwick

#endif  // TARNWICK_HOST_POSIX_CLOCK_H_
