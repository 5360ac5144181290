// The page length the door counts with: the drop file's, a number in its place, or the caller's
// window as the line reports it, following a change mid-call.
#include <gtest/gtest.h>

#include <string>

#include "fakes/door_fixture.h"

namespace tarnwick {
namespace {

// Sends lines until the page prompt asks (it is answered with Enter); returns the number of
// line ends that took, or `limit` + 1 when no prompt came. `prompt` counts the prompts of the
// call, this one included (the fixture's waits are counted over the whole call).
int LinesUntilThePrompt(DoorFixture& f, int prompt = 1, int limit = 200) {
  int asked = 0;
  f.wait.SetLimit(prompt);
  f.wait.SetCallback([&f, &asked](int, int, int) {
    ++asked;
    f.serial.PushReceived("\r");
  });
  for (int i = 1; i <= limit; ++i) {
    f.st.OutText = "line";
    f.door.SendLine();
    if (asked > 0) return i;
  }
  return limit + 1;
}

LineFacts Window(int columns, int rows) {
  LineFacts facts;
  facts.window_columns = columns;
  facts.window_rows = rows;
  return facts;
}

TEST(PageLength, TheSettingTakesThePlaceOfTheDropFiles) {
  struct Case {
    const char* value;  // nullptr: unset
    int window_rows;
    int want_lines;  // line ends until the prompt: the page length + 1
  };
  const Case cases[] = {
      {nullptr, 50, 21}, {"40", 50, 41},       {"window", 50, 49}, {"window", 0, 21},
      {"window", 2, 21}, {"window", 1000, 21}, {"0", 0, 201},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    DoorFixture f;
    f.MakeRemote();
    f.caller.PageLength = 20;
    if (c.value) f.env["TARNWICK_PAGE_LENGTH"] = c.value;
    f.serial.SetCallerLineFacts(Window(80, c.window_rows));
    EXPECT_EQ(LinesUntilThePrompt(f), c.want_lines);
  }
}

TEST(PageLength, TheWindowIsFollowedWhenTheCallerResizesIt) {
  DoorFixture f;
  f.MakeRemote();
  f.caller.PageLength = 20;
  f.env["TARNWICK_PAGE_LENGTH"] = "window";
  f.serial.SetCallerLineFacts(Window(80, 50));
  EXPECT_EQ(LinesUntilThePrompt(f), 49);  // page length 48
  f.serial.SetCallerLineFacts(Window(80, 30));
  EXPECT_EQ(LinesUntilThePrompt(f, 2), 29);  // page length 28
}

}  // namespace
}  // namespace tarnwick
