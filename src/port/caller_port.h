#ifndef TARNWICK_PORT_CALLER_PORT_H_
#define TARNWICK_PORT_CALLER_PORT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/call_phase.h"
#include "base/door_state.h"
#include "base/platform.h"
#include "line/line_wait_hook.h"

namespace tarnwick {

// The caller's line as the door uses it: opening it (OpenLink's half that is no screen), the
// serial kit's calls with the carrier watched, the pauses, the sysop's hang-up and the line
// given back at the end. The one writer of the link's fields (st.CommPort, st.PortIrq,
// st.FossilInitFailed); everything else only reads them.
//
// The carrier-lost event, once the carrier exit is armed, abandons the running operation (by
// CarrierLost or EndOfCall) right after the kit call that raised it.
class CallerPort {
 public:
  // The three outlive the port (the door owns them all).
  CallerPort(Platform& platform, DoorState& st, CallPhase& phase);

  // Takes the port from WCPORTID, WCIRQID and COMBASE (a LOCAL caller has port 0), warns on
  // the local screen when a variable is missing, opens the line at the caller's speed and arms
  // the carrier exit for a port above 0. False when a FOSSIL port found no driver: then
  // st.FossilInitFailed is set, the port is 0 again and fossil_port() names the one tried.
  bool Open();

  void SerialSendString(std::string_view text);
  // Sends each of the two that is not empty as SerialSendString does, in order. When the kit
  // only gathers both, nothing can happen between them that a look would find (no write is cut
  // short, no event raised, no key heard), and what ends a call is looked for once, after both.
  void SerialSendStrings(std::string_view first, std::string_view second);
  // Writes out what the kit has gathered; called before every wait.
  void SerialSendPending();
  int SerialDataWaiting();
  int SerialSendChar(uint8_t byte);
  void SerialFlushInput();
  void SerialClose();
  // Gives the line back, if the call has one, and leaves the call without a port: nothing
  // more is sent.
  void ReleaseLine();

  // Acts on what ends a call, found since the last look: the carrier-lost event once the
  // carrier exit is armed (the sysop's hang-up among it), and a signal that asks the process
  // to end (as carrier loss in a remote call). Abandons the running operation by exception
  // where the phase says so; otherwise returns whether the caller is gone, so that a wait can
  // give up.
  bool NoticeCallerGone();
  // True when a key can still come from the side the call reads: the caller's line in a
  // remote call, a keyboard in a local one.
  bool KeyCanCome();
  // One wait of a pause, for at most `seconds`, woken early by the caller's line and by
  // signals; what was sent so far goes out first. False when the pause must end; the running
  // operation may then be abandoned as at any other step.
  bool PauseWait(double seconds);
  // Waits for `count` changes of the clock's second (0: not at all), the console shown first.
  void PauseTicks(int16_t count);

  // Alt-H: once the carrier exit is armed (or while Open makes the connection), the call ends
  // at the next look as a dropped line ends it, recorded as the sysop's.
  void HangUp();
  // True once the sysop hung the caller up: the kit gives the line up in any wait it is in.
  bool sysop_hung_up() const { return sysop_hung_up_; }
  // What the door does while the line keeps it waiting (the kit's waits and the pauses): its
  // console kept up to date and the sysop's keys heard. Given to the kit too.
  void SetWaitHook(LineWaitHook hook);

  // What the caller has been sent lately (at most 32 KiB, the end of it), for showing the
  // line the caller saw last again; kept only while a console keyboard can open a chat.
  const std::string& sent_to_caller() const { return sent_to_caller_; }
  // The most of the caller's last line a chat shows again.
  static constexpr size_t kMaxCallerLine = 16 * 1024;

  // Open found the line lost at once: it could not be opened.
  bool line_unopened() const { return line_unopened_; }
  // The port a FOSSIL open found no driver for.
  int16_t fossil_port() const { return fossil_port_; }
  // The caller's character set as the line resolved it, taken when the line was given back;
  // "" for the door's own bytes (CP437), and in a local call.
  const std::string& caller_charset() const { return caller_charset_; }

 private:
  // True when a pause must end early: the caller is gone (in a remote call, the line is lost)
  // or an ending signal arrived.
  bool PauseMustEnd();
  // NoticeCallerGone's work once something may end the call: `signal` is the ending signal
  // found (0: none).
  bool ActOnCallerGone(int signal);
  // Keeps what the caller has been sent, so a chat can show the last line again.
  void NoteSentToCaller(std::string_view bytes);

  Platform& p_;
  DoorState& st;
  CallPhase& phase_;
  const bool keeps_sent_;  // a console keyboard may ever open a chat
  bool line_unopened_ = false;
  int16_t fossil_port_ = 0;
  bool sysop_hung_up_ = false;
  bool opening_ = false;  // Open is in SerialOpen: the line is being made
  LineWaitHook hook_;
  std::string caller_charset_;
  std::string sent_to_caller_;
};

}  // namespace tarnwick

#endif  // TARNWICK_PORT_CALLER_PORT_H_
