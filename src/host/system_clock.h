#ifndef TARNWICK_HOST_SYSTEM_CLOCK_H_
#define TARNWICK_HOST_SYSTEM_CLOCK_H_

namespace tarnwick {

class Clock;

// One real clock (a PosixClock) for the whole process, for the parts that time their waits
// through a Clock and are not handed another one.
Clock& SystemClock();

}  // namespace tarnwick

#endif  // TARNWICK_HOST_SYSTEM_CLOCK_H_
