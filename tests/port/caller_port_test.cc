// The caller's line as the door calls it, on its own: the sysop's hang-up and giving the line
// back.
#include "port/caller_port.h"

#include <gtest/gtest.h>

#include "fakes/door_fixture.h"

namespace tarnwick {
namespace {

// A port of its own over a fixture's fake platform, with a record and a phase of its own.
struct PortFixture {
  DoorFixture f;
  DoorState st;
  CallPhase phase;
  CallerPort port{f.platform, st, phase};
};

// Alt-H means something only once the carrier exit is armed: one pressed before is forgotten,
// not kept for the moment the line is armed.
TEST(CallerPort, AHangUpCountsOnlyOnceTheCarrierExitIsArmed) {
  PortFixture p;
  p.st.CommPort = 1;
  p.port.HangUp();
  p.phase.ArmCarrierExit();
  EXPECT_FALSE(p.port.NoticeCallerGone());
  EXPECT_EQ(p.phase.end().kind, CallEnd::Kind::kNone);

  p.port.HangUp();
  EXPECT_THROW(p.port.NoticeCallerGone(), CarrierLost);
  EXPECT_EQ(p.phase.end().kind, CallEnd::Kind::kCarrierLost);
  EXPECT_EQ(p.phase.end().cause, "sysop");
}

// Only a port above 0 has a line to give back; every call is left without a port, and the
// line's character set is taken before the line goes.
TEST(CallerPort, ReleaseLineGivesBackOnlyALineThatWasOpened) {
  struct Case {
    int16_t port;
    int want_closes;
    const char* want_charset;
  };
  const Case cases[] = {{1, 1, "utf8"}, {0, 0, ""}, {-1, 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    PortFixture p;
    LineFacts facts;
    facts.charset = "utf8";
    p.f.serial.SetCallerLineFacts(facts);
    p.st.CommPort = c.port;
    p.port.ReleaseLine();
    EXPECT_EQ(p.f.serial.close_count(), c.want_closes);
    EXPECT_EQ(p.st.CommPort, 0);
    EXPECT_EQ(p.port.caller_charset(), c.want_charset);
  }
}

}  // namespace
}  // namespace tarnwick
