#ifndef TARNWICK_HOST_CLOCK_H_
#define TARNWICK_HOST_CLOCK_H_

namespace tarnwick {

// A reading of the local wall clock (TZ honoured), broken down as DOS would give it.
struct LocalTime {
  int year = 1980;  // four digits
  int month = 1;    // 1-12
  int day = 1;      // 1-31
  int hour = 0;     // 0-23
  int minute = 0;   // 0-59
  int second = 0;   // 0-59
  int micros = 0;   // 0-999999, the fraction of the second
};

// The time services of the program: today's date and the time of day, a steady clock for
// measuring waits, and a blocking sleep. Tests use a fake whose sleep moves its time on.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() = 0;
  // Seconds on a clock that never jumps (not the time of day); only differences mean anything.
  virtual double SteadySeconds() = 0;
  // The same clock read cheaply, up to a few milliseconds behind: for the checks made at every
  // line end of a listing, which only need to notice that a good part of a second went by.
  virtual double CoarseSteadySeconds() { return SteadySeconds(); }
  // Blocks for about `seconds` (never spins). Returns early when a signal arrives.
  virtual void Sleep(double seconds) = 0;
};

}  // namespace tarnwick

#endif  // TARNWICK_HOST_CLOCK_H_
