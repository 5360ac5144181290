// The page prompt that stops long output, and the call's time limit.
#include <gtest/gtest.h>

#include <string>

#include "fakes/ansi_colors.h"
#include "fakes/door_fixture.h"

namespace tarnwick {
namespace {

constexpr const char* kPrompt = " [C]ontinue, [S]top, [N]onstop: ";

std::string Erased(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += "\b \b";
  return bytes;
}

// What the screen showed while the prompt waited for its answer.
struct PromptSeen {
  int waits = 0;
  int row = 0;
  int col = 0;
  std::string text;
  int fg = -1;
};

// Answers the prompt with `key` once the door waits for it, and notes the screen then.
void AnswerWhenAsked(DoorFixture& f, const std::string& key, bool remote, PromptSeen& seen) {
  f.wait.SetLimit(1);
  f.wait.SetCallback([&f, key, remote, &seen](int, int, int) {
    ++seen.waits;
    seen.row = f.screen.CursorRow();
    seen.col = f.screen.CursorCol();
    seen.text = f.Row(seen.row);
    seen.fg = f.screen.At(seen.row, 2).fg;
    remote ? f.serial.PushReceived(key) : f.keyboard.Push(key);
  });
}

TEST(PagePrompt, AppearsAfterAFullPage) {
  DoorFixture f;
  f.MakeRemote();
  f.caller.PageLength = 24;
  PromptSeen seen;
  AnswerWhenAsked(f, "c", true, seen);
  for (int i = 1; i <= 24; ++i) {
    f.st.OutText = "line " + std::to_string(i);
    f.door.SendLine();
  }
  EXPECT_EQ(seen.waits, 0);
  EXPECT_EQ(f.st.LineCount, 24);
  f.st.OutText = "line 25";
  f.door.SendLine();
  EXPECT_EQ(seen.waits, 1);
  EXPECT_EQ(seen.text, std::string(kPrompt, 32 - 1));  // the row without its trailing blank
  EXPECT_EQ(seen.col, 33);
  EXPECT_EQ(f.st.LineCount, 0);
  // The prompt stood on the row after "line 25" and is wiped from it.
  EXPECT_EQ(f.Row(seen.row - 1), "line 25");
  EXPECT_EQ(f.Row(seen.row), "");
  EXPECT_EQ(f.screen.CursorRow(), seen.row);
  EXPECT_EQ(f.screen.CursorCol(), 1);
  const std::string tail = "line 25\r\n" + std::string(kPrompt) + "C" + Erased(33);
  ASSERT_GE(f.serial.sent().size(), tail.size());
  EXPECT_EQ(f.serial.sent().substr(f.serial.sent().size() - tail.size()), tail);
}

TEST(PagePrompt, IsYellowOnlyForACallerWithColour) {
  for (bool colour : {true, false}) {
    SCOPED_TRACE(colour ? "colour" : "plain");
    DoorFixture f;
    f.MakeRemote();
    if (colour) f.GiveColour();
    f.door.UseCyan();
    PromptSeen seen;
    AnswerWhenAsked(f, "\r", true, seen);
    f.door.PagePrompt();
    EXPECT_EQ(seen.fg, colour ? 14 : 7);
    EXPECT_EQ(f.serial.sent(), (colour ? kYellow : "") + std::string(kPrompt) + Erased(32));
    // The colour stays yellow for the output that follows.
    EXPECT_EQ(f.screen.Foreground(), colour ? 14 : 7);
    EXPECT_EQ(f.st.ColorPrefix, colour ? kYellow : "");
  }
}

TEST(PagePrompt, AnswersSetTheListingFlags) {
  struct Case {
    std::string key;
    bool non_stop_before;
    bool stop_before;
    std::string want_echo;
    bool want_non_stop;
    bool want_stop;
    int want_erased;
  };
  const Case cases[] = {
      {"n", false, false, "N", true, false, 33},
      {"N", false, true, "N", true, true, 33},
      {"s", true, false, "S", false, true, 33},
      {"\r", true, true, "", false, true, 32},
      {"c", true, false, "C", false, false, 33},
      {" ", true, false, " ", false, false, 33},
      // The LF a terminal sends after its CR is an answer like any other key.
      {"\n", true, false, "\n", false, false, 33},
  };
  for (const Case& c : cases) {
    for (bool remote : {true, false}) {
      SCOPED_TRACE(testing::PrintToString(c.key) + (remote ? " remote" : " local"));
      DoorFixture f;
      if (remote) {
        f.MakeRemote();
        f.serial.PushReceived(c.key);
      } else {
        f.keyboard.Push(c.key);
      }
      f.st.NonStop = c.non_stop_before;
      f.st.StopListing = c.stop_before;
      f.st.LineCount = 30;
      f.screen.Locate(5, 1);
      f.door.PagePrompt();
      EXPECT_EQ(f.st.NonStop, c.want_non_stop);
      EXPECT_EQ(f.st.StopListing, c.want_stop);
      EXPECT_EQ(f.st.LineCount, 0);
      EXPECT_EQ(f.st.EraseCount, c.want_erased);
      EXPECT_EQ(f.serial.sent(),
                remote ? std::string(kPrompt) + c.want_echo + Erased(c.want_erased) : "");
      EXPECT_EQ(f.Row(5), "");
      EXPECT_EQ(f.screen.CursorRow(), 5);
      EXPECT_EQ(f.screen.CursorCol(), 1);
    }
  }
}

TEST(PagePrompt, NonstopEndsEveryLaterPrompt) {
  DoorFixture f;
  f.caller.PageLength = 2;
  f.keyboard.Push("n");
  for (int i = 0; i < 200; ++i) f.door.NewLine();  // a second prompt would wait and throw
  EXPECT_EQ(f.keyboard.Pending(), 0u);
  EXPECT_TRUE(f.st.NonStop);
  EXPECT_EQ(f.st.LineCount, 0);
}

TEST(PagePrompt, NegativePageLengthPromptsAtEveryLineEnd) {
  DoorFixture f;
  f.caller.PageLength = -1;
  f.keyboard.Type("nncs");
  for (int i = 0; i < 4; ++i) f.door.NewLine();
  EXPECT_EQ(f.keyboard.Pending(), 0u);
  EXPECT_FALSE(f.st.NonStop);
  EXPECT_TRUE(f.st.StopListing);
}

TEST(TimeLimit, ExpiresAtTheStampsMinuteOfTheDay) {
  struct Case {
    const char* stamp;
    LocalTime now;
    int32_t page_length;
    bool want_expired;
  };
  const Case cases[] = {
      {"03-14-24 23:30", {2024, 3, 14, 23, 29, 59, 999999}, 24, false},
      {"03-14-24 23:30", {2024, 3, 14, 23, 30, 0, 0}, 24, true},
      {"03-14-24 23:30", {2024, 3, 14, 23, 59, 59, 0}, -1, true},
      // The ninth character is not read.
      {"03-14-24x23:30", {2024, 3, 14, 23, 30, 0, 0}, 24, true},
      // HH:MM is less than an HH:MM:SS that begins with it.
      {"03-14-24 23:30:00", {2024, 3, 14, 23, 30, 59, 0}, 24, false},
      {"03-14-24 23:30:00", {2024, 3, 14, 23, 31, 0, 0}, 24, true},
      // A date alone expires at the first counted line end of that day.
      {"03-14-24", {2024, 3, 14, 0, 0, 0, 0}, 24, true},
      {"03-14-24 ", {2024, 3, 14, 0, 0, 0, 0}, 24, true},
      {"03-14-24", {2024, 3, 15, 0, 0, 0, 0}, 24, false},
      // Leading zeros in today's date, and the year's last two digits.
      {"01-05-00 08:00", {2000, 1, 5, 8, 0, 0, 0}, 24, true},
      {"1-5-00 08:00", {2000, 1, 5, 8, 0, 0, 0}, 24, false},
      {"01-05-2000 08:00", {2000, 1, 5, 8, 0, 0, 0}, 24, false},
      // The clock time alone (no date) never matches.
      {"23:30", {2024, 3, 14, 23, 30, 0, 0}, 24, false},
      {"23:30", {2024, 3, 14, 23, 59, 0, 0}, 24, false},
      // Another date never.
      {"03-13-24 23:30", {2024, 3, 14, 23, 45, 0, 0}, 24, false},
      {"03-15-24 00:10", {2024, 3, 14, 23, 50, 0, 0}, 24, false},
      {"", {2024, 3, 14, 23, 50, 0, 0}, 24, false},
      // Without paging the time is never checked.
      {"03-14-24 23:30", {2024, 3, 14, 23, 45, 0, 0}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stamp) + " at " + std::to_string(c.now.hour) + ":" +
                 std::to_string(c.now.minute) + " page " + std::to_string(c.page_length));
    DoorFixture f;
    f.clock.Set(c.now);
    f.caller.AuthUntil = c.stamp;
    f.caller.PageLength = c.page_length;
    f.keyboard.Push("c");  // the negative page length prompts
    f.door.NewLine();
    EXPECT_EQ(f.st.TimeExpired, c.want_expired);
  }
}

TEST(TimeLimit, StaysExpired) {
  DoorFixture f;
  f.clock.Set({2024, 3, 14, 23, 30, 0, 0});
  f.caller.AuthUntil = "03-14-24 23:30";
  f.caller.PageLength = 24;
  f.door.NewLine();
  ASSERT_TRUE(f.st.TimeExpired);
  f.clock.Set({2024, 3, 15, 0, 1, 0, 0});
  f.door.NewLine();
  EXPECT_TRUE(f.st.TimeExpired);
}

TEST(TimeExpiredExit, ApologisesThenLeaves) {
  DoorFixture f;
  f.MakeRemote();
  f.GiveColour();
  f.caller.FirstName = "Ann";
  f.clock.Set({2024, 3, 14, 23, 30, 0, 500000});
  const double start = f.clock.SteadySeconds();
  f.door.RunFrom(Door::Step::kTimeExpiredExit);
  EXPECT_EQ(f.serial.sent(), std::string("\r\n") + kYellow +
                                 " Sorry, Ann - your time has expired for this call.\r\n"
                                 "\r\n" +
                                 kGreen + "  Returning to main menu.\r\n\r\n");
  EXPECT_EQ(f.Rows(1, 6),
            "\n Sorry, Ann - your time has expired for this call.\n\n"
            "  Returning to main menu.\n\n");
  EXPECT_EQ(f.screen.At(2, 2).fg, 14);
  EXPECT_EQ(f.serial.close_count(), 1);
  const double paused = f.clock.SteadySeconds() - start;
  EXPECT_GE(paused, 1.0);
  EXPECT_LE(paused, 2.0);
}

TEST(TimeExpiredExit, IsTakenAtTheBoardMenuHead) {
  DoorFixture f;
  f.caller.FirstName = "Bob";
  f.st.TimeExpired = true;
  f.door.RunFrom(Door::Step::kReturnToBoardMenu);
  EXPECT_EQ(f.Rows(1, 6),
            "\n Sorry, Bob - your time has expired for this call.\n\n"
            "  Returning to main menu.\n\n");
}

}  // namespace
}  // namespace tarnwick
