#include "base/door.h"

#include <new>
#include <stdexcept>
#include <utility>

#include "base/fault.h"
#include "dosfs/text_input.h"
#include "host/signals.h"
#include "search/list_search.h"

namespace tarnwick {

Door::Door(Platform& platform, DoorOptions options) : p_(platform), options_(std::move(options)) {
  // Behind a slow caller the door spends its time in the kit's sends: the console is kept up
  // to date from there too.
  p_.serial.SetSendWaitHook([this] { RefreshWhileOutputFlows(); },
                            static_cast<int>(kLiveRefreshSeconds * 1000));
}

Door::~Door() { p_.serial.SetSendWaitHook(nullptr, 0); }

std::string NumberText(long long value) {
  std::string text = value < 0 ? "-" : " ";
  text += std::to_string(value < 0 ? -value : value);
  text += ' ';
  return text;
}

int WaitTimeoutMs(double ms) {
  if (!(ms < 2e9)) return 2000000000;
  return ms < 1 ? 1 : static_cast<int>(ms + 0.999);
}

void Door::Run() { RunFrom(Step::kStartDoor); }

namespace {

// Every step: its name and the routine that runs it. The one table of the steps, written as a
// switch with no default: a step added to Door::Step without its row does not build
// (-Werror=switch). kEnded has no routine: nothing runs once the call has ended.
struct StepRow {
  const char* name;
  Door::Step (*run)(Door&);
};

StepRow RowOf(Door::Step step) {
  using Step = Door::Step;
  switch (step) {
    case Step::kStartDoor: return {"StartDoor", [](Door& d) { return d.StartDoor(); }};
    case Step::kBoardMenu: return {"BoardMenu", [](Door& d) { return d.BoardMenu(false); }};
    case Step::kReturnToBoardMenu:
      return {"ReturnToBoardMenu", [](Door& d) { return d.BoardMenu(true); }};
    case Step::kSearchModeMenu:
      return {"SearchModeMenu", [](Door& d) { return d.SearchModeMenu(); }};
    case Step::kFileNameQuery: return {"FileNameQuery", [](Door& d) { return d.FileNameQuery(); }};
    case Step::kKeyWordQuery: return {"KeyWordQuery", [](Door& d) { return d.KeyWordQuery(); }};
    case Step::kRunSearch: return {"RunSearch", [](Door& d) { return d.RunSearch(); }};
    case Step::kFatalStartupExit:
      return {"FatalStartupExit", [](Door& d) { return d.FatalStartupExit(); }};
    case Step::kTimeExpiredExit:
      return {"TimeExpiredExit", [](Door& d) { return d.TimeExpiredExit(); }};
    case Step::kCarrierLostExit:
      return {"CarrierLostExit", [](Door& d) { return d.CarrierLostExit(); }};
    case Step::kErrorTrap: return {"ErrorTrap", [](Door& d) { return d.ErrorTrap(); }};
    case Step::kLeaveDoor: return {"LeaveDoor", [](Door& d) { return d.LeaveDoor(); }};
    case Step::kEnded: return {"Ended", nullptr};
  }
  return {nullptr, nullptr};  // a value that is no step at all
}

}  // namespace

const char* StepName(Door::Step step) {
  const char* name = RowOf(step).name;
  return name ? name : "?";
}

Door::Step Door::RunStep(Step step) {
  const StepRow row = RowOf(step);
  if (row.run != nullptr && !ended_) {
    const Step next = row.run(*this);
    if (next == Step::kEnded) ended_ = true;
    return next;
  }
  // A step with no routine, or any step once the call has ended: a fault of the door itself,
  // recorded as such whatever was recorded before. While the call runs it goes on as any
  // other internal fault (ErrorTrap, then LeaveDoor); an ended call stays ended.
  phase_.RecordInternalFault(static_cast<int>(step));
  if (ended_ || step == Step::kEnded) {
    ended_ = true;
    return Step::kEnded;
  }
  throw DoorFault{kFaultInternal};
}

void Door::RunFrom(Step first) {
  Step next = first;
  while (next != Step::kEnded) {
    const Step step = next;
    bool faulted = true;
    int fault = kFaultInternal;
    try {
      next = RunStep(step);
      faulted = false;
    } catch (const CarrierLost&) {
      next = Step::kCarrierLostExit;
      faulted = false;
    } catch (const EndOfCall&) {
      next = Step::kLeaveDoor;
      faulted = false;
    } catch (const TimeUp&) {
      next = Step::kTimeExpiredExit;
      faulted = false;
    } catch (const DoorFault& caught) {
      fault = caught.code;
    } catch (const TextReadError&) {
      fault = kFaultDeviceIo;
    } catch (const std::bad_alloc&) {
      fault = kFaultOutOfMemory;
    } catch (const std::exception&) {
      fault = kFaultInternal;
    }
    if (!faulted) continue;
    fault_code_ = fault;
    switch (phase_.FaultCaught(step == Step::kErrorTrap)) {
      case CallPhase::AfterFault::kErrorTrap: next = Step::kErrorTrap; break;
      case CallPhase::AfterFault::kLeaveDoor: next = Step::kLeaveDoor; break;
      case CallPhase::AfterFault::kEndCall: next = Step::kEnded; break;
    }
  }
  ended_ = true;
  // Every way a call ends records why (LeaveDoor at the latest); one that did not is a fault
  // of the door, never a normal end.
  if (phase_.end().kind == CallEnd::Kind::kNone) {
    phase_.RecordInternalFault(static_cast<int>(Step::kEnded));
  }
}

void Door::LocalLine(std::string_view text) {
  p_.screen.Write(text);
  p_.screen.LineEnd();
}

bool Door::NoticeCallerGone() {
  const int signal = p_.ending_signal ? p_.ending_signal() : 0;
  // The sysop's hang-up ends the call as a dropped line does.
  const bool carrier_lost =
      phase_.carrier_exit_armed() && (p_.serial.CarrierLostRaised() || sysop_hung_up_);
  if (carrier_lost && sysop_hung_up_) phase_.RecordEnd(CallEnd::Kind::kCarrierLost, 0, "sysop");
  // In a local call a console that went away (hung up, input ended) leaves nobody to answer:
  // that ends the call as a signal does.
  const bool console_gone = st.CommPort == 0 && p_.keyboard.Gone();
  if (signal == 0 && !carrier_lost && !console_gone) return phase_.caller_gone();
  if (signal != 0) {
    // The board's hang-up (SIGHUP, SIGTERM, SIGINT) in a remote call is the caller's line going
    // away, and recorded so, with the signal as its cause.
    if (phase_.carrier_exit_armed() && IsHangUpSignal(signal)) {
      phase_.RecordEnd(CallEnd::Kind::kCarrierLost, signal, EndingSignalName(signal));
    } else {
      phase_.RecordEnd(CallEnd::Kind::kSignal, signal);
    }
  }
  if (console_gone) phase_.RecordEnd(CallEnd::Kind::kConsoleGone);
  const CallPhase::Gone why =
      carrier_lost ? CallPhase::Gone::kCarrierLost : CallPhase::Gone::kEndRequested;
  // In a remote call a signal is loss of carrier as much as a dropped line is.
  const bool line_gone = phase_.carrier_exit_armed();
  switch (phase_.CallerGone(why)) {
    case CallPhase::Action::kCarrierLostExit: throw CarrierLost{};
    case CallPhase::Action::kLeaveDoor: throw EndOfCall{};
    case CallPhase::Action::kGoOn:
    case CallPhase::Action::kGiveUpPrompt: break;
  }
  if (line_gone) {
    // The exit goes on without the caller: nothing more is sent and the line is given back now.
    phase_.DisarmCarrierExit();
    if (st.CommPort > 0) SerialClose();
    st.CommPort = 0;
  }
  return true;
}

bool Door::KeyCanCome() {
  if (st.CommPort != 0) return !p_.serial.CarrierLostRaised();
  return p_.keyboard.Present();
}

void Door::SerialSendString(std::string_view text) {
  p_.serial.SerialSendString(text);
  NoteSentToCaller(text);
  // A signal cuts a send that waits for the line short without the kit calling it carrier
  // loss; whether it is, is decided here.
  NoticeCallerGone();
}

void Door::SerialSendPending() {
  p_.serial.SerialSendPending();
  NoticeCallerGone();
}

int Door::SerialDataWaiting() {
  int waiting = p_.serial.SerialDataWaiting();
  NoticeCallerGone();
  return waiting;
}

int Door::SerialSendChar(uint8_t byte) {
  const int sent = p_.serial.SerialSendChar(byte);
  if (sent != 0) NoteSentToCaller(std::string_view(reinterpret_cast<const char*>(&byte), 1));
  return sent;
}

void Door::SerialFlushInput() { p_.serial.SerialFlushInput(); }

void Door::SerialClose() {
  caller_charset_ = p_.serial.CallerLineFacts().charset;
  p_.serial.SerialClose();
}

bool Door::PauseMustEnd() {
  if (p_.ending_signal && p_.ending_signal() != 0) return true;
  if (phase_.caller_gone()) return true;
  if (st.CommPort == 0) return p_.keyboard.Gone();
  return p_.serial.LineLost();
}

bool Door::PauseWait(double seconds) {
  // The caller sees everything sent so far during the pause, as the sysop does.
  SerialSendPending();
  if (!PauseMustEnd()) {
    const int line_fd = st.CommPort != 0 ? p_.serial.WaitFd() : -1;
    p_.wait.Pause(line_fd, WaitTimeoutMs(seconds * 1000.0));
    if (!PauseMustEnd()) return true;
  }
  // What the signal or the lost line means is acted on as at any other step; the lost line
  // itself is raised by the next kit call.
  NoticeCallerGone();
  return false;
}

void Door::PauseTicks(int16_t count) {
  if (count == 0) return;
  // Only a count of 0 returns at once; any other waits for at least one change.
  int left = count;
  do {
    p_.console.Refresh(p_.screen);
    LocalTime start = p_.clock.Now();
    for (;;) {
      LocalTime now = p_.clock.Now();
      // The whole-second count of the day; it drops back to 0 at midnight, which is a change
      // like any other.
      if (now.hour != start.hour || now.minute != start.minute || now.second != start.second) {
        break;
      }
      if (!PauseWait((1000000 - now.micros) / 1e6 + 0.001)) return;
    }
  } while (--left >= 1);
}

}  // namespace tarnwick
