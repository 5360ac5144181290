// A caller who sends nothing while the door waits for a key ends the call through LeaveDoor.
#include <gtest/gtest.h>

#include <string>

#include "fakes/door_fixture.h"

namespace tarnwick {
namespace {

constexpr const char* kReturning = "  Returning to main menu.";
constexpr const char* kNoKeyLine = " No key for 1 minute ... returning to main menu.";

bool ScreenHolds(const DoorFixture& f, const std::string& text) {
  return f.Rows(1, 25).find(text) != std::string::npos;
}

// A board menu with one board; every wait for input lasts its whole timeout.
void SetUpBoardMenu(DoorFixture& f, bool remote, int32_t page_length) {
  if (remote) f.MakeRemote();
  f.env["TARNWICK_IDLE_MINUTES"] = "1";
  f.st.BbsName = "Test BBS";
  f.st.BoardCount = 1;
  f.st.Boards[1].BoardName = "Board 1" + std::string(33, ' ');
  f.st.Boards[1].BoardFile = "B.TXT";
  f.caller.PageLength = page_length;
  f.wait.SetLimit(10);
  // Simulates the passing of time: the clock moves on by the timeout, turned from milliseconds
  // into seconds, and no key arrives. The tests below replace it with callbacks of their own.
  f.wait.SetCallback([&f](int, int, int timeout_ms) {
    ASSERT_GE(timeout_ms, 0);
    f.clock.Advance(timeout_ms / 1000.0);
  });
}

TEST(Inactivity, EndsTheCallThroughLeaveDoorAtEveryKeyWait) {
  struct Case {
    const char* name;
    bool remote;
    int32_t page_length;
    Door::Step first;
  };
  const Case cases[] = {
      {"board menu, local call", false, 0, Door::Step::kBoardMenu},
      {"board menu, remote call", true, 0, Door::Step::kBoardMenu},
      // A page of three lines stops the board menu at its page prompt.
      {"page prompt, remote call", true, 3, Door::Step::kBoardMenu},
      {"end-of-search prompt", true, 0, Door::Step::kRunSearch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    SetUpBoardMenu(f, c.remote, c.page_length);
    f.st.ListPath = "C:\\LISTS\\";
    f.st.SelectedBoard = f.st.Boards[1];
    f.st.SearchText = "X";
    // The empty list holds no X, so the search reaches its prompt without a hit.
    f.files.AddFile("C:\\LISTS\\B.TXT", 0, 0);
    f.files.SetContent("C:\\LISTS\\B.TXT", "");
    f.files.SetEntries("C:\\LISTS\\B.TXT", {DosFindEntry{"B.TXT", kAttrArchive, 0, 0, 0}});
    const double start = f.clock.SteadySeconds();
    size_t sent_before_exit = 0;
    // Takes the place of the callback from SetUpBoardMenu and also notes how many bytes had gone
    // out by the wait. With the single wait expected below, whatever follows that mark is exit
    // output.
    f.wait.SetCallback([&](int, int, int timeout_ms) {
      f.clock.Advance(timeout_ms / 1000.0);
      sent_before_exit = f.serial.sent().size();
    });
    f.door.RunFrom(c.first);
    EXPECT_EQ(f.wait.calls(), 1);
    EXPECT_TRUE(ScreenHolds(f, std::string(kNoKeyLine) + "\n\n\n" + kReturning)) << f.Rows(1, 25);
    EXPECT_FALSE(ScreenHolds(f, "Error type:"));
    EXPECT_EQ(f.door.call_end().kind, CallEnd::Kind::kInactive);
    // As after choice 0: the caller gets the closing lines and the closing pause.
    const double waited = f.clock.SteadySeconds() - start;
    if (c.remote) {
      // The comparison is exact: the no-key line shows on the screen but is not among the bytes
      // sent after the wait.
      EXPECT_EQ(f.serial.sent().substr(sent_before_exit), "\r\n  Returning to main menu.\r\n\r\n");
      EXPECT_EQ(f.serial.close_count(), 1);
      // One idle minute is 60 seconds; a remote call may take 1 to 2.1 seconds more to close, a
      // local one at most 0.1.
      EXPECT_GE(waited, 61.0);
      EXPECT_LE(waited, 62.1);
    } else {
      EXPECT_GE(waited, 60.0);
      EXPECT_LE(waited, 60.1);
    }
  }
}

TEST(Inactivity, EveryKeyStartsTheCountAgain) {
  DoorFixture f;
  SetUpBoardMenu(f, false, 0);
  const double start = f.clock.SteadySeconds();
  int waits = 0;
  f.wait.SetCallback([&](int, int, int timeout_ms) {
    // 50 seconds into the first wait the caller types a digit, then nothing more.
    if (++waits == 1) {
      f.clock.Advance(50);
      f.keyboard.Type("1");
    } else {
      f.clock.Advance(timeout_ms / 1000.0);
    }
  });
  f.door.RunFrom(Door::Step::kBoardMenu);
  EXPECT_EQ(waits, 2);
  // 50 seconds up to the key plus a full new 60 make 110. Had the count run on, the second wait
  // would have lasted 10 seconds and the total 60.
  EXPECT_NEAR(f.clock.SteadySeconds() - start, 110.0, 0.01);
  EXPECT_TRUE(ScreenHolds(f, kNoKeyLine));
}

TEST(Inactivity, TheVariableSetsTheTime) {
  struct Case {
    const char* value;  // nullptr: unset
    int want_timeout_ms;
  };
  // Minutes times 60000: 0.5 gives 30000. 0 gives -1 instead of a length of time. Unset, empty,
  // blank, non-numeric and negative values fall back to 10 minutes, 600000.
  const Case cases[] = {
      {nullptr, 600000}, {"10", 600000},   {"0.5", 30000}, {"2", 120000}, {"0", -1},
      {"", 600000},      {"junk", 600000}, {"-3", 600000}, {" ", 600000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    DoorFixture f;
    SetUpBoardMenu(f, false, 0);
    if (c.value) {
      f.env["TARNWICK_IDLE_MINUTES"] = c.value;
    } else {
      // SetUpBoardMenu has set the variable to 1, so the unset case must remove it.
      f.env.erase("TARNWICK_IDLE_MINUTES");
    }
    // Choosing 0 leaves the menu without moving the clock, so the call ends normally even where
    // the timeout is -1.
    f.wait.SetCallback([&](int, int, int) { f.keyboard.Type("0\r"); });
    f.door.RunFrom(Door::Step::kBoardMenu);
    EXPECT_EQ(f.wait.last_timeout_ms(), c.want_timeout_ms);
    EXPECT_EQ(f.door.call_end().kind, CallEnd::Kind::kNormal);
  }
}

}  // namespace
}  // namespace tarnwick
