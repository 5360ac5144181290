// The one table of the steps, and the call phase that decides what an exit may still do.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/call_phase.h"
#include "base/fault.h"
#include "fakes/door_fixture.h"

namespace tarnwick {
namespace {

using Stage = CallPhase::Stage;
using Gone = CallPhase::Gone;
using Action = CallPhase::Action;

// Not a step: what a value added to Door::Step past the table would be, or a corrupt one.
const Door::Step kNoStep = static_cast<Door::Step>(99);

TEST(Steps, EachStepHasOneNameAndEndedEndsTheCall) {
  std::set<std::string> names;
  const int last = static_cast<int>(Door::Step::kEnded);
  for (int i = 0; i <= last; ++i) {
    const char* name = StepName(static_cast<Door::Step>(i));
    SCOPED_TRACE(name);
    EXPECT_STRNE(name, "?");
    EXPECT_TRUE(names.insert(name).second);
  }
  EXPECT_STREQ(StepName(kNoStep), "?");
  DoorFixture ended;
  EXPECT_EQ(ended.door.RunStep(Door::Step::kEnded), Door::Step::kEnded);
  // The dispatch runs the routine of the step it is given.
  DoorFixture f;
  f.st.ConfigMissing = true;
  EXPECT_EQ(f.door.RunStep(Door::Step::kFatalStartupExit), Door::Step::kLeaveDoor);
  EXPECT_EQ(f.Row(3), " Unable to locate configuration file.");
}

bool ScreenHolds(const DoorFixture& f, const std::string& text) {
  return f.Rows(1, 25).find(text) != std::string::npos;
}

// Mid-call, a value with no row goes on as any internal fault (the error line, then the
// closing lines), but the record says what it was, never `normal`.
TEST(Steps, AValueWithNoRowIsAnInternalFaultThatStillLeavesTheDoor) {
  for (const bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote call" : "local call");
    DoorFixture f;
    if (remote) f.MakeRemote();
    f.door.RunFrom(kNoStep);
    EXPECT_EQ(f.door.call_end().kind, CallEnd::Kind::kInternalFault);
    EXPECT_EQ(f.door.call_end().code, 99);
    EXPECT_EQ(f.door.last_fault_code(), kFaultInternal);
    EXPECT_TRUE(ScreenHolds(f, "Error type: 51  has occurred.")) << f.Rows(1, 25);
    EXPECT_TRUE(ScreenHolds(f, "  Returning to main menu.")) << f.Rows(1, 25);
  }
}

// Once the call has ended nothing runs any more: not Ended itself, not a step handed in after
// LeaveDoor; the record, normal before, says internal fault.
TEST(Steps, AStepAfterTheCallEndedRunsNothingAndIsAnInternalFault) {
  for (const Door::Step late :
       {Door::Step::kEnded, Door::Step::kBoardMenu, Door::Step::kLeaveDoor, kNoStep}) {
    SCOPED_TRACE(StepName(late));
    DoorFixture f;
    f.MakeRemote();
    f.door.RunFrom(Door::Step::kLeaveDoor);
    ASSERT_EQ(f.door.call_end().kind, CallEnd::Kind::kNormal);
    const std::string sent = f.serial.sent();
    const std::string screen = f.Rows(1, 25);
    EXPECT_EQ(f.door.RunStep(late), Door::Step::kEnded);
    EXPECT_EQ(f.door.call_end().kind, CallEnd::Kind::kInternalFault);
    EXPECT_EQ(f.door.call_end().code, static_cast<int>(late));
    EXPECT_EQ(f.serial.sent(), sent);
    EXPECT_EQ(f.Rows(1, 25), screen);
  }
  // A call that ran no step at all ended with no cause: that is no normal end either.
  DoorFixture f;
  f.door.RunFrom(Door::Step::kEnded);
  EXPECT_EQ(f.door.call_end().kind, CallEnd::Kind::kInternalFault);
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
