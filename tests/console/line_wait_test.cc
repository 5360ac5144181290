// A wait for a key in a remote call ends in time for the line's own checks (a drop of DCD wakes
// no descriptor, so the kit asks to be looked at again after a while).
#include <gtest/gtest.h>

#include "fakes/door_fixture.h"

namespace tarnwick {
namespace {

TEST(LineWait, AKeyWaitEndsWhenTheLineAsksToBeLookedAt) {
  struct Case {
    const char* name;
    bool remote;
    int line_ms;  // what the kit asks for
    int want_at_most_ms;
  };
  const Case cases[] = {
      {"the line's check comes first", true, 250, 250},
      {"a check that is due now", true, 0, 0},
      {"a local call has no line to look at", false, 250, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    f.env["TARNWICK_IDLE_MINUTES"] = "0";
    if (c.remote) f.MakeRemote();
    f.serial.SetWaitTimeoutMs(c.line_ms);
    f.wait.SetLimit(1);
    f.wait.SetCallback([&f, &c](int, int, int) {
      if (c.remote) {
        f.serial.PushReceived("x");
      } else {
        f.keyboard.Push("x");
      }
    });
    f.door.ReadKey();
    EXPECT_EQ(f.st.KeyIn, "x");
    if (c.want_at_most_ms < 0) {
      EXPECT_EQ(f.wait.last_timeout_ms(), -1);
    } else {
      EXPECT_GE(f.wait.last_timeout_ms(), 0);
      EXPECT_LE(f.wait.last_timeout_ms(), c.want_at_most_ms);
    }
  }
}

}  // namespace
}  // namespace tarnwick
