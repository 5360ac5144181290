#ifndef TARNWICK_BASE_WAIT_TIMEOUT_H_
#define TARNWICK_BASE_WAIT_TIMEOUT_H_

namespace tarnwick {

// A wait of `ms` milliseconds as the waits take it: rounded up to whole milliseconds, at
// least 1 (a time already past looks once more, without spinning) and at most 2,000,000,000
// (about 23 days, within an int; NaN too).
int WaitTimeoutMs(double ms);

}  // namespace tarnwick

#endif  // TARNWICK_BASE_WAIT_TIMEOUT_H_
