#ifndef TARNWICK_BASE_CALL_PHASE_H_
#define TARNWICK_BASE_CALL_PHASE_H_

#include <string>

namespace tarnwick {

// How a call ended, for the session record. The first cause found wins: a caller who hangs
// up during the closing pause of a normal exit still ended normally.
struct CallEnd {
  enum class Kind {
    kNone,            // still running
    kNormal,          // choice 0 (or an empty answer) at the board menu
    kStartupFailure,  // FatalStartupExit before the call began; `cause` names what is at fault
    kTimeExpired,
    kCarrierLost,  // `cause`: "hang-up", "stalled", "cannot-open", "sysop" or the signal's name
    kSignal,       // `code` is the signal's number
    kInactive,     // no key for the inactivity time
    kNoInput,      // a remote call with no line and no keyboard: no key could ever come
    kConsoleGone,  // the console of a local call hung up or its input ended
    kFault,        // `code` is the fault code ErrorTrap shows
    // A fault of the door itself: a step with no routine, a step run after the call ended, or
    // a call that ended with no cause; `code` is the step's number.
    kInternalFault,
    kListError,  // a list file that could not be opened mid-call; `code` is FileError
  };
  Kind kind = Kind::kNone;
  int code = 0;
  std::string cause;  // in words, where an end has more than one cause; "" otherwise
};

// What the running call may still do once something ends it, decided in one place.
//
// The call is in one stage at a time: in the call (start-up, the menus, the search), in an
// exit (FatalStartupExit, TimeExpiredExit, CarrierLostExit, ErrorTrap, and LeaveDoor up to its
// first line end), or leaving (LeaveDoor after that). Apart from the stage it records whether
// the caller is gone or inactive and whether a fault was caught. "Remote" means that the
// carrier exit is armed; "ending signal" covers a local console that went away too.
//
//   noticed                   in the call               in an exit                leaving
//   carrier lost, remote      abandon: CarrierLostExit  abandon: CarrierLostExit  go on
//   ending signal, remote     as carrier lost           as carrier lost           go on
//   ending signal, local      abandon: LeaveDoor        go on                     go on
//   no key for the idle time  abandon: LeaveDoor        go on                     go on
//   fault                     ErrorTrap                 ErrorTrap (from ErrorTrap the first:
//   ErrorTrap,
//                                                       itself: LeaveDoor)        the next: the end
//   page prompt due           shown                     shown only while someone can answer
//
// "Go on" means the exit runs to its end without the caller: a page prompt that waits is
// given up (its row wiped, the exit goes on below it) and none is shown again; in a remote
// call the line is given back at once and nothing more is sent. "Someone can answer" means
// the caller is neither gone nor inactive, no fault was caught (it may lie in the wait
// itself), and a key can come: the caller's line is not lost in a remote call, a keyboard is
// there to type on in a local one. A pause ends early once the line is lost or an ending
// signal arrived, at every stage, and the next kit call raises the event as usual; an
// inactive caller may still be on the line, so the closing pause still runs for them.
class CallPhase {
 public:
  enum class Stage { kInCall, kInExit, kLeaving };
  // Why the caller is gone.
  enum class Gone { kCarrierLost, kEndRequested, kInactive };
  // What the door does about it.
  enum class Action { kGoOn, kGiveUpPrompt, kCarrierLostExit, kLeaveDoor };
  // What the door does after a fault.
  enum class AfterFault { kErrorTrap, kLeaveDoor, kEndCall };

  Stage stage() const { return stage_; }
  // An exit before LeaveDoor begins (a later stage stays as it is).
  void EnterExit() {
    if (stage_ == Stage::kInCall) stage_ = Stage::kInExit;
  }
  // CarrierLostExit begins: the caller is gone and nothing can raise the event again.
  void EnterCarrierLostExit() {
    EnterExit();
    carrier_exit_armed_ = false;
    caller_gone_ = true;
  }
  void EnterLeaving() { stage_ = Stage::kLeaving; }

  // OpenLink arms the carrier exit when a port is in use.
  void ArmCarrierExit() { carrier_exit_armed_ = true; }
  void DisarmCarrierExit() { carrier_exit_armed_ = false; }
  bool carrier_exit_armed() const { return carrier_exit_armed_; }

  // The caller is found gone. Ending signals count as carrier loss while the carrier exit is
  // armed. kGiveUpPrompt is kGoOn while a page prompt waits.
  Action CallerGone(Gone why);
  // True once the line is lost or the process was asked to end (not for inactivity, after
  // which the caller may still be on the line).
  bool caller_gone() const { return caller_gone_; }
  // True once the caller was found inactive.
  bool inactive() const { return inactive_; }

  // A fault was caught in the step that ran; `in_error_trap`: that step was ErrorTrap.
  AfterFault FaultCaught(bool in_error_trap);

  // Whether a page prompt that is due may run now. `key_can_come`: the side the call reads
  // keys from is there (the caller's line in a remote call, a keyboard in a local one).
  bool PromptMayRun(bool key_can_come) const;
  // True while a page prompt waits for its answer (a PromptGuard lives).
  bool prompt_waiting() const { return prompt_waiting_; }

  // Marks a page prompt as waiting for as long as it lives, on every way out of its scope.
  class PromptGuard {
   public:
    explicit PromptGuard(CallPhase& phase) : phase_(phase) { phase_.prompt_waiting_ = true; }
    ~PromptGuard() { phase_.prompt_waiting_ = false; }
    PromptGuard(const PromptGuard&) = delete;
    PromptGuard& operator=(const PromptGuard&) = delete;

   private:
    CallPhase& phase_;
  };

  // Records how the call ended, unless a cause is already recorded.
  void RecordEnd(CallEnd::Kind kind, int code = 0, const std::string& cause = "");
  // Records an internal fault over any cause recorded before: a record must never hide that
  // the door itself went wrong.
  void RecordInternalFault(int code) { end_ = {CallEnd::Kind::kInternalFault, code, ""}; }
  const CallEnd& end() const { return end_; }

 private:
  Stage stage_ = Stage::kInCall;
  bool carrier_exit_armed_ = false;
  bool caller_gone_ = false;
  bool inactive_ = false;
  bool fault_caught_ = false;
  int faults_while_leaving_ = 0;
  bool prompt_waiting_ = false;
  CallEnd end_;
};

// Thrown when the enabled carrier-lost event fires; caught only by Door::Run.
struct CarrierLost {};
// Thrown when a local call is asked to end (a signal); caught only by Door::Run.
struct EndOfCall {};
// Thrown when a DOOR32.SYS call's minutes are used up at a key wait; caught only by Door::Run.
struct TimeUp {};

}  // namespace tarnwick

#endif  // TARNWICK_BASE_CALL_PHASE_H_
