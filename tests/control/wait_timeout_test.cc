// The milliseconds every wait of the door is given: a pause, the time limit, the idle time.
#include <gtest/gtest.h>

#include <cmath>

#include "base/door.h"

namespace tarnwick {
namespace {

TEST(WaitTimeoutMs, RoundsUpAndStaysWithinAnInt) {
  const struct {
    double ms;
    int want;
  } cases[] = {
      {0.2, 1},
      {1, 1},
      {1.001, 2},
      {999.5, 1000},
      {0, 1},
      {-5000, 1},
      {2e9 - 1, 1999999999},
      {2e9, 2000000000},
      {1e300, 2000000000},
      {INFINITY, 2000000000},
      {NAN, 2000000000},
  };
  for (const auto& c : cases) EXPECT_EQ(WaitTimeoutMs(c.ms), c.want) << c.ms;
}

}  // namespace
}  // namespace tarnwick
