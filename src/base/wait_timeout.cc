/*
 * Clamps and rounds up a wait; the negated test catches NaN.
 */
#include "base/wait_timeout.h"

namespace tarnwick {

int WaitTimeoutMs(double ms) {
  if (!(ms < 2e9)) return 2000000000;
  return ms < 1 ? 1 : static_cast<int>(ms + 0.999);
}

}  // namespace tarnwick
