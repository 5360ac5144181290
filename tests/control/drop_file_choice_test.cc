// The drop file named on the command line, DOOR32.SYS at start-up and its time limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/door_files.h"
#include "fakes/door_fixture.h"

namespace tarnwick {
namespace {

// A configuration that passes StartDoor's checks and lists a single board, so the outcome of each
// test depends on the drop file alone and "9" is no valid board choice.
constexpr const char* kConfig =
    "BBSNAME=Test BBS\r\nLISTPATH=C:\\LISTS\r\nBOARDNAME=One\r\nBOARDFILE=ONE.TXT\r\n";

std::string DoorSysFor(const std::string& name) {
  DoorSysLines d;
  d.caller = name;
  return DoorSys(d);
}

std::string Door32(const std::string& comm_type, const std::string& name,
                   const std::string& minutes) {
  Door32Lines d;
  d.comm_type = comm_type;
  d.caller = name;
  d.minutes = minutes;
  return Door32Sys(d);
}

// The name is both the search pattern and the entry found, so a full path matches only when the
// door looks for exactly that path. The entry lets the search succeed and the content lets the
// open succeed; a file needs both.
void AddFile(DoorFixture& f, const std::string& name, const std::string& content) {
  f.files.SetEntries(name, {DosFindEntry{name, kAttrArchive, 0, 0, 0}});
  f.files.SetContent(name, content);
}

TEST(StartDoor, FindsTheDropFileWhereItIsToldOrInTheDoorDirectory) {
  struct Case {
    const char* name;
    std::string given;                    // the drop-file path, "" for none
    std::vector<std::string> files;       // drop files present
    std::string want_drop_file;           // "" when none is found
    std::vector<std::string> want_finds;  // after TARNWICK.CFG
  };
  // The path is lower case, so this also checks that the format is chosen without regard to case.
  const std::string node3 = "/srv/bbs/node3/door32.sys";
  const Case cases[] = {
      {"named DOOR32.SYS in another directory, DOOR.SYS here too",
       node3,
       {node3, "DOOR.SYS"},
       node3,
       {node3}},
      {"named file missing: nothing else is looked for", node3, {"DOOR.SYS"}, "", {node3}},
      {"lower-case name chooses the format",
       "/srv/bbs/node1/door.sys",
       {"/srv/bbs/node1/door.sys"},
       "/srv/bbs/node1/door.sys",
       {"/srv/bbs/node1/door.sys"}},
      {"DOOR32.SYS here comes after the other two",
       "",
       {"DOOR32.SYS"},
       "DOOR32.SYS",
       {"DOOR.SYS", "CALLINFO.BBS", "DOOR32.SYS"}},
      {"DOOR.SYS here wins over DOOR32.SYS",
       "",
       {"DOOR.SYS", "DOOR32.SYS"},
       "DOOR.SYS",
       {"DOOR.SYS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    AddFile(f, "TARNWICK.CFG", kConfig);
    for (const std::string& file : c.files) {
      // The name picks the content: "32" occurs in node3's door32.sys but not in
      // /srv/bbs/node1/door.sys. A new path with "32" in its directory would get the wrong format.
      AddFile(f, file,
              file.find("32") != std::string::npos ? Door32("0", "Ann Smith", "60")
                                                   : DoorSysFor("Ann Smith"));
    }
    DoorOptions options;
    options.drop_file = c.given;
    // The options go in at construction, so the fixture's own door cannot be used. This one shares
    // the fixture's platform but has its own state, hence door.st below rather than f.st.
    Door door(f.platform, options);
    const Door::Step next = door.StartDoor();
    std::vector<std::string> want_finds = {"TARNWICK.CFG"};
    want_finds.insert(want_finds.end(), c.want_finds.begin(), c.want_finds.end());
    // Comparing the whole list in order also proves that the search stops at the first hit: with
    // both files here, DOOR32.SYS is never looked for.
    EXPECT_EQ(f.files.find_patterns(), want_finds);
    if (c.want_drop_file.empty()) {
      EXPECT_EQ(next, Door::Step::kFatalStartupExit);
      EXPECT_TRUE(door.st.DropFileMissing);
      door.RunFrom(next);
      EXPECT_NE(f.Rows(1, 25).find(" Unable to locate DOOR.SYS file."), std::string::npos);
      EXPECT_EQ(door.call_end().kind, CallEnd::Kind::kStartupFailure);
      EXPECT_EQ(door.startup_failure(), "Unable to locate DOOR.SYS file.");
      // Only the case with a named file gets here, so the cause starts with a real path.
      EXPECT_EQ(door.call_end().cause, c.given + " not found");
    } else {
      EXPECT_EQ(next, Door::Step::kBoardMenu);
      EXPECT_EQ(door.st.DropFileName, c.want_drop_file);
      EXPECT_EQ(door.st.caller().CallerName, "Ann Smith");
      EXPECT_EQ(door.st.CommPort, 0);
    }
  }
}

// A local DOOR32.SYS call at the board menu; the caller answers `answer` to each menu.
struct Door32Call {
  explicit Door32Call(const std::string& minutes, LocalTime start) {
    f.clock.Set(start);
    AddFile(f, "TARNWICK.CFG", kConfig);
    AddFile(f, "DOOR32.SYS", Door32("0", "Ann Smith", minutes));
    // Caps the number of waits, so a call that fails to end cannot keep the test running.
    f.wait.SetLimit(20);
  }
  DoorFixture f;
};

LocalTime At(int day, int hour, int minute) {
  LocalTime t;
  t.year = 2026;
  t.month = 12;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  return t;
}

TEST(Door32TimeLimit, EndsTheCallOnceTheMinutesAreUsedUpEvenPastMidnight) {
  struct Case {
    const char* name;
    const char* minutes;
    LocalTime start;
    double elapsed;  // seconds until the caller answers the board menu with a bad choice
    bool want_expired;
  };
  // Five minutes are 300 seconds: 290 is still within them, and exactly 300 is already too late.
  // From 23:58, six minutes lead to 00:04, where the time of day is smaller than at the start. A
  // limit of "0" means no time, not unlimited time.
  const Case cases[] = {
      {"within the time", "5", At(24, 10, 0), 4 * 60 + 50, false},
      {"used up", "5", At(24, 10, 0), 5 * 60, true},
      {"used up across midnight", "5", At(24, 23, 58), 6 * 60, true},
      {"no minutes left", "0", At(24, 10, 0), 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Door32Call call(c.minutes, c.start);
    DoorFixture& f = call.f;
    int answers = 0;
    // The caller answers after `elapsed`, twice with no such board, then leaves.
    f.wait.SetCallback([&](int, int, int) {
      // Only the first wait moves the clock, so `elapsed` is complete before the first answer is
      // read.
      if (answers == 0) f.clock.Advance(c.elapsed);
      // The counter rises after the test, so waits 0 and 1 get the bad choice and wait 2 gets "0",
      // which leaves the menu and ends an unexpired call normally.
      f.keyboard.Type(answers++ < 2 ? "9\r" : "0\r");
    });
    f.door.Run();
    const bool expired = f.Rows(1, 25).find(" Sorry, Ann - your time has expired for this call.") !=
                         std::string::npos;
    EXPECT_EQ(expired, c.want_expired) << f.Rows(1, 25);
    EXPECT_EQ(f.door.call_end().kind,
              c.want_expired ? CallEnd::Kind::kTimeExpired : CallEnd::Kind::kNormal);
    // DOOR32.SYS has no line for a page length, so this value does not come from the drop file.
    EXPECT_EQ(f.caller.PageLength, 24);
  }
}

TEST(Door32TimeLimit, ACallerWhoOnlyWaitsIsEndedWhenTheMinutesAreUsedUp) {
  Door32Call call("5", At(24, 23, 58));
  DoorFixture& f = call.f;
  std::vector<int> timeouts;
  // The caller never types: each wait lasts as long as the door allows.
  f.wait.SetCallback([&](int, int, int timeout_ms) {
    timeouts.push_back(timeout_ms);
    // The clock moves by the full timeout asked for, so a wait longer than the time left would
    // overrun the limit and show up in the last check.
    f.clock.Advance(timeout_ms / 1000.0);
  });
  // Steady time is used because the call passes midnight.
  const double start = f.clock.SteadySeconds();
  f.door.Run();
  ASSERT_FALSE(timeouts.empty());
  // At most 300000 ms: the first wait must already be cut to the time left, as the idle limit
  // alone would allow 600000.
  EXPECT_LE(timeouts[0], 5 * 60 * 1000);
  EXPECT_NE(f.Rows(1, 25).find(" Sorry, Ann - your time has expired for this call."),
            std::string::npos)
      << f.Rows(1, 25);
  EXPECT_EQ(f.door.call_end().kind, CallEnd::Kind::kTimeExpired);
  // Ended at the five minutes (the closing lines and their pause aside), not at the idle
  // limit of ten.
  EXPECT_LT(f.clock.SteadySeconds() - start, 5 * 60 + 5);
}

}  // namespace
}  // namespace tarnwick
