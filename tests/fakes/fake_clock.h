#ifndef TARNWICK_TESTS_FAKES_FAKE_CLOCK_H_
#define TARNWICK_TESTS_FAKES_FAKE_CLOCK_H_

#include <functional>
#include <utility>

#include "host/clock.h"

namespace tarnwick {

// A clock that tests set. Sleep() and Advance() move both the time of day and the steady
// clock on; the time of day rolls over midnight into the next day (month and year ends and
// leap years included). Optionally every Now() moves time on too, so code that polls the
// clock in a loop ends without a real wait.
class FakeClock : public Clock {
 public:
  FakeClock();
  explicit FakeClock(const LocalTime& now) : now_(now) {}

  void Set(const LocalTime& now) { now_ = now; }
  void Advance(double seconds);
  // Every later Now() first advances the clock by `seconds` (0: off).
  void SetAdvancePerNow(double seconds) { advance_per_now_ = seconds; }

  LocalTime Now() override;
  // Runs `on_steady_` first, when set.
  double SteadySeconds() override;
  // Runs at every SteadySeconds() before it answers: code that times a wait in a loop can be
  // moved through it (Advance) and the world changed at a chosen moment, without real time.
  void SetOnSteady(std::function<void()> on_steady) { on_steady_ = std::move(on_steady); }
  // The steady clock's reading, without running the hook.
  double steady() const { return steady_; }
  void Sleep(double seconds) override;

  int sleeps() const { return sleeps_; }
  double slept() const { return slept_; }  // total seconds asked for

 private:
  LocalTime now_;
  double steady_ = 1000.0;
  double advance_per_now_ = 0;
  std::function<void()> on_steady_;
  int sleeps_ = 0;
  double slept_ = 0;
};

// Days in `month` (1-12) of `year`, by the Gregorian rules.
int DaysInMonth(int year, int month);

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_FAKES_FAKE_CLOCK_H_
