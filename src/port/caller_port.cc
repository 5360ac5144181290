// The serial kit as the door calls it, what ends a call, the pauses and the line's end.
#include "port/caller_port.h"

#include <utility>

#include "base/wait_timeout.h"
#include "host/signals.h"

namespace tarnwick {

CallerPort::CallerPort(Platform& platform, DoorState& state, CallPhase& phase)
    : p_(platform), st(state), phase_(phase), keeps_sent_(!platform.keyboard.NeverPresent()) {}

bool CallerPort::NoticeCallerGone() {
  const int signal = p_.ending_signal ? p_.ending_signal() : 0;
  // The look made after every string of a listing finds nothing new: no signal, no hang-up,
  // no event raised, and a remote call (whose console going away ends nothing).
  if (signal == 0 && !sysop_hung_up_ && st.CommPort != 0 && !p_.serial.CarrierLostRaised()) {
    return phase_.caller_gone();
  }
  return ActOnCallerGone(signal);
}

bool CallerPort::ActOnCallerGone(int signal) {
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
    ReleaseLine();
  }
  return true;
}

bool CallerPort::KeyCanCome() {
  if (st.CommPort != 0) return !p_.serial.CarrierLostRaised();
  return p_.keyboard.Present();
}

void CallerPort::HangUp() {
  if (phase_.carrier_exit_armed() || opening_) sysop_hung_up_ = true;
}

void CallerPort::SetWaitHook(LineWaitHook hook) {
  hook_ = hook;
  p_.serial.SetWaitHook(std::move(hook));
}

void CallerPort::SerialSendString(std::string_view text) {
  p_.serial.SerialSendString(text);
  NoteSentToCaller(text);
  // A signal cuts a send that waits for the line short without the kit calling it carrier
  // loss; whether it is, is decided here.
  NoticeCallerGone();
}

void CallerPort::SerialSendStrings(std::string_view first, std::string_view second) {
  if (first.empty() || second.empty() || !p_.serial.SerialGather(first, second)) {
    if (!first.empty()) SerialSendString(first);
    if (!second.empty()) SerialSendString(second);
    return;
  }
  NoteSentToCaller(first);
  NoteSentToCaller(second);
  NoticeCallerGone();
}

void CallerPort::SerialSendPending() {
  p_.serial.SerialSendPending();
  NoticeCallerGone();
}

int CallerPort::SerialDataWaiting() {
  int waiting = p_.serial.SerialDataWaiting();
  NoticeCallerGone();
  return waiting;
}

int CallerPort::SerialSendChar(uint8_t byte) {
  const int sent = p_.serial.SerialSendChar(byte);
  if (sent != 0) NoteSentToCaller(std::string_view(reinterpret_cast<const char*>(&byte), 1));
  return sent;
}

void CallerPort::SerialFlushInput() { p_.serial.SerialFlushInput(); }

void CallerPort::SerialClose() {
  caller_charset_ = p_.serial.CallerLineFacts().charset;
  p_.serial.SerialClose();
}

void CallerPort::ReleaseLine() {
  if (st.CommPort > 0) SerialClose();
  st.CommPort = 0;
}

void CallerPort::NoteSentToCaller(std::string_view bytes) {
  // Every byte the caller is sent passes here, so it is only kept, at memcpy's pace; the line
  // end is looked for once, when a chat needs the line. At most twice kMaxCallerLine is held.
  // With no console keyboard no chat can open, and nothing is kept.
  if (!keeps_sent_ || !p_.keyboard.Present()) return;
  if (bytes.size() >= kMaxCallerLine) {
    sent_to_caller_.assign(bytes.substr(bytes.size() - kMaxCallerLine));
    return;
  }
  if (sent_to_caller_.size() + bytes.size() > 2 * kMaxCallerLine) {
    sent_to_caller_.erase(0, sent_to_caller_.size() + bytes.size() - kMaxCallerLine);
  }
  sent_to_caller_.append(bytes);
}

bool CallerPort::PauseMustEnd() {
  if (p_.ending_signal && p_.ending_signal() != 0) return true;
  if (phase_.caller_gone()) return true;
  if (st.CommPort == 0) return p_.keyboard.Gone();
  return p_.serial.LineLost();
}

bool CallerPort::PauseWait(double seconds) {
  // The caller sees everything sent so far during the pause, as the sysop does.
  SerialSendPending();
  if (!PauseMustEnd()) {
    const int line_fd = st.CommPort != 0 ? p_.serial.WaitFd() : -1;
    // In a remote call the sysop's keys are heard during a pause too: Alt-H ends it.
    const bool hook = st.CommPort != 0 && hook_.while_waiting;
    const int keys_fd = hook && hook_.wake_fd ? hook_.wake_fd() : -1;
    p_.wait.Pause(line_fd, WaitTimeoutMs(seconds * 1000.0), keys_fd);
    if (hook) hook_.while_waiting();
    if (!PauseMustEnd() && !sysop_hung_up_) return true;
  }
  // What the signal or the lost line means is acted on as at any other step; the lost line
  // itself is raised by the next kit call.
  NoticeCallerGone();
  return false;
}

void CallerPort::PauseTicks(int16_t count) {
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
