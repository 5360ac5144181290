// The step runner says which step waited for input the test never gave.
#include "fakes/door_steps.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/door_fixture.h"

namespace tarnwick {
namespace {

TEST(RunSteps, AWaitNoTestProvidedNamesTheStepAndTheStepsBefore) {
  struct Case {
    const char* keys;
    const char* want;
  };
  const Case cases[] = {
      {"", "step 1, BoardMenu: waited for input"},
      // Board 1's list is not there: back to the board menu, which waits.
      {"1\r", "step 3, ReturnToBoardMenu (after BoardMenu, SearchModeMenu): waited for input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    DoorFixture f;
    f.st.BbsName = "Test BBS";
    f.st.BoardCount = 1;
    f.st.Boards[1].BoardName = "Board 1";
    f.st.Boards[1].BoardFile = "B.TXT";
    f.keyboard.Type(c.keys);
    try {
      RunSteps(f.door, Door::Step::kBoardMenu, Door::Step::kLeaveDoor);
      ADD_FAILURE() << "no wait";
    } catch (const WaitedTooOften& waited) {
      EXPECT_EQ(std::string(waited.what()).rfind(c.want, 0), 0u) << waited.what();
    }
  }
}

}  // namespace
}  // namespace tarnwick
