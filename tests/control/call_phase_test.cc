// The one table of the steps, and the call phase that decides what an exit may still do.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/call_phase.h"
#include "fakes/door_fixture.h"

namespace tarnwick {
namespace {

using Stage = CallPhase::Stage;
using Gone = CallPhase::Gone;
using Action = CallPhase::Action;

TEST(Steps, EachStepHasOneNameAndEndedEndsTheCall) {
  std::set<std::string> names;
  const int last = static_cast<int>(Door::Step::kEnded);
  for (int i = 0; i <= last; ++i) {
    const char* name = StepName(static_cast<Door::Step>(i));
    SCOPED_TRACE(name);
    EXPECT_STRNE(name, "?");
    EXPECT_TRUE(names.insert(name).second);
  }
  DoorFixture f;
  EXPECT_EQ(f.door.RunStep(Door::Step::kEnded), Door::Step::kEnded);
  // The dispatch runs the routine of the step it is given.
  f.st.ConfigMissing = true;
  EXPECT_EQ(f.door.RunStep(Door::Step::kFatalStartupExit), Door::Step::kLeaveDoor);
  EXPECT_EQ(f.Row(3), " Unable to locate configuration file.");
}

CallPhase PhaseAt(Stage stage, bool armed) {
  CallPhase phase;
  if (armed) phase.ArmCarrierExit();
  if (stage != Stage::kInCall) phase.EnterExit();
  if (stage == Stage::kLeaving) phase.EnterLeaving();
  return phase;
}

TEST(CallPhase, WhatTheCallerGoingDoesDependsOnTheStage) {
  struct Case {
    Stage stage;
    bool armed;  // a remote call: the carrier exit is armed
    bool prompt_waiting;
    Gone why;
    Action want;
  };
  const Case cases[] = {
      {Stage::kInCall, true, false, Gone::kCarrierLost, Action::kCarrierLostExit},
      {Stage::kInCall, true, true, Gone::kEndRequested, Action::kCarrierLostExit},
      {Stage::kInCall, false, false, Gone::kEndRequested, Action::kLeaveDoor},
      {Stage::kInCall, true, false, Gone::kInactive, Action::kLeaveDoor},
      {Stage::kInExit, true, true, Gone::kCarrierLost, Action::kCarrierLostExit},
      {Stage::kInExit, true, false, Gone::kEndRequested, Action::kCarrierLostExit},
      {Stage::kInExit, false, false, Gone::kEndRequested, Action::kGoOn},
      {Stage::kInExit, false, true, Gone::kInactive, Action::kGiveUpPrompt},
      {Stage::kLeaving, true, false, Gone::kCarrierLost, Action::kGoOn},
      {Stage::kLeaving, true, true, Gone::kEndRequested, Action::kGiveUpPrompt},
      {Stage::kLeaving, false, true, Gone::kInactive, Action::kGiveUpPrompt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "stage " << static_cast<int>(c.stage) << " armed " << c.armed << " prompt "
                 << c.prompt_waiting << " why " << static_cast<int>(c.why));
    CallPhase phase = PhaseAt(c.stage, c.armed);
    Action got;
    if (c.prompt_waiting) {
      CallPhase::PromptGuard waiting(phase);
      got = phase.CallerGone(c.why);
    } else {
      got = phase.CallerGone(c.why);
    }
    EXPECT_EQ(got, c.want);
    EXPECT_FALSE(phase.prompt_waiting());
    // No exit prompts for a caller who is gone or inactive.
    EXPECT_EQ(phase.PromptMayRun(true), c.stage == Stage::kInCall);
    // An inactive caller may still be on the line; pauses still run for them.
    EXPECT_EQ(phase.caller_gone(), c.why != Gone::kInactive);
  }
}

TEST(CallPhase, ExitPromptsNeedSomeoneToAnswerAndFaultsCannotLoop) {
  CallPhase phase;
  EXPECT_TRUE(phase.PromptMayRun(false));  // in the call the inactivity rule ends a silent wait
  phase.EnterExit();
  EXPECT_TRUE(phase.PromptMayRun(true));
  EXPECT_FALSE(phase.PromptMayRun(false));

  EXPECT_EQ(phase.FaultCaught(false), CallPhase::AfterFault::kErrorTrap);
  EXPECT_FALSE(phase.PromptMayRun(true));  // the fault may lie in the wait itself
  EXPECT_EQ(phase.FaultCaught(true), CallPhase::AfterFault::kLeaveDoor);
  phase.EnterLeaving();
  EXPECT_EQ(phase.FaultCaught(false), CallPhase::AfterFault::kErrorTrap);
  EXPECT_EQ(phase.FaultCaught(false), CallPhase::AfterFault::kEndCall);
  // A later stage never goes back.
  phase.EnterExit();
  EXPECT_EQ(phase.stage(), Stage::kLeaving);
}

TEST(CallPhase, TheFirstCauseOfTheEndIsKept) {
  CallPhase phase;
  EXPECT_EQ(phase.end().kind, CallEnd::Kind::kNone);
  phase.RecordEnd(CallEnd::Kind::kSignal, 15);
  phase.RecordEnd(CallEnd::Kind::kCarrierLost);
  phase.RecordEnd(CallEnd::Kind::kNormal);
  EXPECT_EQ(phase.end().kind, CallEnd::Kind::kSignal);
  EXPECT_EQ(phase.end().code, 15);
}

}  // namespace
}  // namespace tarnwick
