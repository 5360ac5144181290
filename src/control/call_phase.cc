#include "base/call_phase.h"

namespace tarnwick {

CallPhase::Action CallPhase::CallerGone(Gone why) {
  // An inactive caller may still be on the line: the exit's closing pause still runs for them.
  if (why == Gone::kInactive) {
    inactive_ = true;
  } else {
    caller_gone_ = true;
  }
  const Action go_on = prompt_waiting_ ? Action::kGiveUpPrompt : Action::kGoOn;
  if (stage_ == Stage::kLeaving) return go_on;
  if (carrier_exit_armed_ && why != Gone::kInactive) return Action::kCarrierLostExit;
  if (stage_ == Stage::kInExit) return go_on;
  return Action::kLeaveDoor;
}

CallPhase::AfterFault CallPhase::FaultCaught(bool in_error_trap) {
  fault_caught_ = true;
  // A fault inside the exits must not go round for ever: one in the trap goes on to the exit
  // the trap would have reached, and a second one while leaving ends the call where it stands.
  if (in_error_trap) return AfterFault::kLeaveDoor;
  if (stage_ == Stage::kLeaving && ++faults_while_leaving_ > 1) return AfterFault::kEndCall;
  return AfterFault::kErrorTrap;
}

bool CallPhase::PromptMayRun(bool key_can_come) const {
  if (stage_ == Stage::kInCall) return true;
  return key_can_come && !caller_gone_ && !inactive_ && !fault_caught_;
}

void CallPhase::RecordEnd(CallEnd::Kind kind, int code, const std::string& cause) {
  if (end_.kind != CallEnd::Kind::kNone) return;
  end_.kind = kind;
  end_.code = code;
  end_.cause = cause;
}

}  // namespace tarnwick
