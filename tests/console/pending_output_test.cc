// The serial kit may hold output back to write it in larger pieces; the door has it written out
// before every wait, so a caller always sees the whole prompt it is asked to answer and the
// lines shown before a pause.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fakes/door_fixture.h"

namespace tarnwick {
namespace {

TEST(PendingOutput, EverythingSentIsWrittenOutBeforeEveryWait) {
  struct Case {
    const char* name;
    std::function<void(DoorFixture&)> run;
  };
  const Case cases[] = {
      {"a key prompt",
       [](DoorFixture& f) {
         f.st.OutText = " Your choice: ";
         f.door.SendText();
         f.door.ReadKey();
       }},
      {"line input with echo",
       [](DoorFixture& f) {
         f.st.OutText = " Search for: ";
         f.door.SendText();
         f.door.ReadLine();
       }},
      {"the page prompt",
       [](DoorFixture& f) {
         f.caller.PageLength = 1;
         for (int i = 0; i < 3; ++i) {
           f.st.OutText = "line " + std::to_string(i);
           f.door.SendLine();
         }
       }},
      {"the pause of the common exit", [](DoorFixture& f) { f.door.LeaveDoor(); }},
      {"a pause after a line",
       [](DoorFixture& f) {
         f.st.OutText = "Sorry ...";
         f.door.SendLine();
         f.door.PauseTicks(4);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    f.MakeRemote();
    f.GiveColour();
    std::vector<size_t> held_at_waits;
    // The caller types one key per wait, so every echo must also be out before the next one.
    const std::string typed = "ab\r";
    size_t next_key = 0;
    f.wait.SetLimit(20);
    f.wait.SetCallback([&](int, int, int) {
      held_at_waits.push_back(f.serial.unpushed());
      if (next_key < typed.size()) f.serial.PushReceived(typed.substr(next_key++, 1));
    });
    f.wait.SetPauseCallback(
        [&f, &held_at_waits](int, int) { held_at_waits.push_back(f.serial.unpushed()); });
    const size_t sent_before = f.serial.sent().size();
    c.run(f);
    EXPECT_GT(f.serial.sent().size(), sent_before);
    ASSERT_FALSE(held_at_waits.empty());
    EXPECT_EQ(held_at_waits, std::vector<size_t>(held_at_waits.size(), 0));
  }
}

}  // namespace
}  // namespace tarnwick
