// The caller's line as the door calls it, on its own: the sysop's hang-up, two texts sent
// together and giving the line back.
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

// A fake line that, as the real kit does on a socket, can take two texts at once by only
// gathering them.
class GatheringKit : public FakeSerialKit {
 public:
  bool SerialGather(std::string_view first, std::string_view second) override {
    if (!gathers) return false;
    ++gathered;
    SerialSendString(first);
    SerialSendString(second);
    return true;
  }
  bool gathers = true;
  int gathered = 0;
};

// Two texts sent together reach the caller in order, an empty one as none; the end of a call
// that has come is acted on after both when the kit only gathered them, and after the first,
// with the second never sent, when they went one by one.
TEST(CallerPort, TwoTextsAreSentInOrderAndAnEndIsNoticedAfterThem) {
  struct Case {
    const char* name;
    bool gathers;
    const char* first;
    const char* second;
    bool hung_up;
    const char* want_sent;
    int want_gathered;
  };
  const Case cases[] = {
      {"gathered", true, "\x1b[1;36m", "MODEM", false, "\x1b[1;36mMODEM", 1},
      {"one by one", false, "\x1b[1;36m", "MODEM", false, "\x1b[1;36mMODEM", 0},
      {"hung up, gathered", true, "\x1b[1;36m", "MODEM", true, "\x1b[1;36mMODEM", 1},
      {"hung up, one by one", false, "\x1b[1;36m", "MODEM", true, "\x1b[1;36m", 0},
      {"no colour, hung up", true, "", "MODEM", true, "MODEM", 0},
      {"nothing at all", true, "", "", true, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    GatheringKit kit;
    kit.gathers = c.gathers;
    Platform platform{f.screen, f.console, f.keyboard, kit,  f.clock,
                      f.files,  f.wait,    nullptr,    nullptr};
    DoorState st;
    CallPhase phase;
    CallerPort port(platform, st, phase);
    int16_t irq = 0;
    kit.SerialOpen(1, irq, 8, 0, 0, 38400, 0, 0);
    st.CommPort = 1;
    phase.ArmCarrierExit();
    if (c.hung_up) port.HangUp();
    if (c.hung_up && (*c.first != '\0' || *c.second != '\0')) {
      EXPECT_THROW(port.SerialSendStrings(c.first, c.second), CarrierLost);
    } else {
      port.SerialSendStrings(c.first, c.second);
    }
    EXPECT_EQ(kit.sent(), c.want_sent);
    EXPECT_EQ(kit.gathered, c.want_gathered);
    // What a chat would show again of the caller's line.
    EXPECT_EQ(port.sent_to_caller(), c.want_sent);
  }
}

}  // namespace
}  // namespace tarnwick
