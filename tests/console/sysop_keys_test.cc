// The sysop's keys at a key wait of a remote call, on fake parts.
#include <gtest/gtest.h>

#include <string>

#include "fakes/door_fixture.h"

namespace tarnwick {
namespace {

constexpr char kScanAltC = 46;
constexpr char kScanUp = 72;
constexpr char kScanDown = 80;

void SetUpBoardMenu(DoorFixture& f) {
  f.MakeRemote();
  f.env["TARNWICK_IDLE_MINUTES"] = "1";
  f.st.BbsName = "Test BBS";
  f.st.BoardCount = 1;
  f.st.Boards[1].BoardName = "Board 1" + std::string(33, ' ');
  f.st.Boards[1].BoardFile = "B.TXT";
  f.wait.SetLimit(10);
}

// The inactivity time stands still while the sysop and the caller chat: 50 seconds before the
// chat and 10 after it make the minute, whatever the chat took.
TEST(SysopKeys, TheInactivityTimeStandsStillDuringAChat) {
  DoorFixture f;
  SetUpBoardMenu(f);
  int waits = 0;
  f.wait.SetCallback([&](int, int, int timeout_ms) {
    switch (++waits) {
      case 1:
        f.clock.Advance(50);
        f.keyboard.PushScan(kScanAltC);
        break;
      case 2:  // in the chat: nobody types for a long while, then the sysop ends it
        EXPECT_EQ(timeout_ms, -1);
        f.clock.Advance(300);
        f.keyboard.Push("\x1b");
        break;
      default: f.clock.Advance(timeout_ms / 1000.0);
    }
  });
  const double start = f.clock.SteadySeconds();
  f.door.RunFrom(Door::Step::kBoardMenu);
  EXPECT_EQ(waits, 3);
  EXPECT_NEAR(f.clock.SteadySeconds() - start - 2, 360.0, 1.0);  // the closing pause is 1-2 s
  EXPECT_EQ(f.door.call_end().kind, CallEnd::Kind::kInactive);
  // The chat's lines are not the program's: no page was counted and no key reached a read.
  const std::string sent = f.serial.sent();
  EXPECT_NE(sent.find(" The sysop would like a word with you.\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find(" Back to where you were.\r\n\r\n Your choice: "), std::string::npos) << sent;
}

// A caller who floods a chat (30000 bytes typed without a pause, the clock moving on a tenth of
// a millisecond with every byte echoed to the caller: 3 s in all) does not keep the sysop's
// screen from following: it is redrawn at least 10 times a second of the flood.
TEST(SysopKeys, AChatTheCallerFloodsKeepsTheConsoleRedrawn) {
  DoorFixture f;
  SetUpBoardMenu(f);
  constexpr size_t kFlood = 30000;
  constexpr double kSecondsPerByte = 0.0001;
  int waits = 0;
  size_t refreshes_before = 0;
  size_t sent_before = 0;
  double flood_started = 0;
  f.wait.SetCallback([&](int, int, int timeout_ms) {
    switch (++waits) {
      case 1: f.keyboard.PushScan(kScanAltC); break;
      case 2:
        f.serial.PushReceived(std::string(kFlood, 'x'));
        refreshes_before = f.console.refreshes();
        sent_before = f.serial.sent().size();
        flood_started = f.clock.steady();
        f.clock.SetOnSteady([&] {
          const double at =
              flood_started +
              kSecondsPerByte * static_cast<double>(f.serial.sent().size() - sent_before);
          if (at > f.clock.steady()) f.clock.Advance(at - f.clock.steady());
        });
        break;
      case 3: {
        f.clock.SetOnSteady(nullptr);
        const size_t refreshes = f.console.refreshes() - refreshes_before;
        EXPECT_GE(refreshes, size_t{29}) << refreshes << " redraws in 3 s of flood";
        f.keyboard.Push("\x1b");
        break;
      }
      default: f.clock.Advance(timeout_ms / 1000.0);
    }
  });
  f.door.RunFrom(Door::Step::kBoardMenu);
  EXPECT_EQ(waits, 4);
}

// Keys the sysop types in a remote call are never the caller's answer, and Up gives minutes.
TEST(SysopKeys, ConsoleKeysNeverReachTheProgramsReads) {
  DoorFixture f;
  SetUpBoardMenu(f);
  f.caller.AuthUntil = "10:00";
  int waits = 0;
  f.wait.SetCallback([&](int, int, int) {
    if (++waits == 1) {
      f.keyboard.Type("1\r");
      f.keyboard.PushScan(kScanUp);
    } else {
      f.serial.PushReceived("0\r");
    }
  });
  f.door.RunFrom(Door::Step::kBoardMenu);
  EXPECT_EQ(f.door.call_end().kind, CallEnd::Kind::kNormal);
  EXPECT_EQ(f.door.sysop_minutes(), 5);
  EXPECT_EQ(f.door.AuthorizedUntil(), "10:05");
  EXPECT_EQ(f.serial.sent().find("Board 1 "), f.serial.sent().rfind("Board 1 "));
}

// A CALLINFO.BBS stamp with a date is the call's time limit: minutes taken make it run out at
// the next check, and minutes given before the board menu acts on it give the time back.
TEST(SysopKeys, TheTimeLimitFollowsTheMinutes) {
  DoorFixture f;
  SetUpBoardMenu(f);
  f.caller.AuthUntil = "12-25-26 10:00";
  LocalTime now;
  now.year = 2026;
  now.month = 12;
  now.day = 25;
  now.hour = 9;
  now.minute = 57;
  f.clock.Set(now);
  double idle_since = 0;
  f.door.CheckTimeLimit();
  EXPECT_FALSE(f.st.TimeExpired);
  f.door.SysopKey(std::string{'\0', kScanDown}, idle_since);
  f.door.SysopKey(std::string{'\0', kScanDown}, idle_since);
  EXPECT_EQ(f.door.AuthorizedUntil(), "12-25-26 09:50");
  f.door.CheckTimeLimit();
  EXPECT_TRUE(f.st.TimeExpired);
  f.door.SysopKey(std::string{'\0', kScanUp}, idle_since);
  EXPECT_TRUE(f.st.TimeExpired);  // 09:55 has passed as well
  f.door.SysopKey(std::string{'\0', kScanUp}, idle_since);
  EXPECT_EQ(f.door.AuthorizedUntil(), "12-25-26 10:00");
  EXPECT_FALSE(f.st.TimeExpired);
  EXPECT_NE(f.Row(25).find("authorized until 12-25-26 10:00"), std::string::npos) << f.Row(25);
}

}  // namespace
}  // namespace tarnwick
