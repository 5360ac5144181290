#include "base/door.h"

#include <new>
#include <stdexcept>

#include "base/fault.h"
#include "platform/text_input.h"
#include "search/list_search.h"

namespace tarnwick {

Door::Door(Platform& platform) : p_(platform) {}

Door::~Door() = default;

std::string NumberText(long long value) {
  std::string text = value < 0 ? "-" : " ";
  text += std::to_string(value < 0 ? -value : value);
  text += ' ';
  return text;
}

void Door::Run() { RunFrom(Step::kStartDoor); }

void Door::RunFrom(Step first) {
  Step next = first;
  while (next != Step::kEnded) {
    const Step step = next;
    try {
      next = RunStep(step);
    } catch (const CarrierLost&) {
      next = Step::kCarrierLostExit;
    } catch (const EndOfCall&) {
      next = Step::kLeaveDoor;
    } catch (const DoorFault& fault) {
      fault_code_ = fault.code;
      next = Step::kErrorTrap;
    } catch (const TextReadError&) {
      fault_code_ = kFaultDeviceIo;
      next = Step::kErrorTrap;
    } catch (const std::bad_alloc&) {
      fault_code_ = kFaultOutOfMemory;
      next = Step::kErrorTrap;
    } catch (const std::exception&) {
      fault_code_ = kFaultInternal;
      next = Step::kErrorTrap;
    }
    // A fault inside the exits themselves must not go round for ever: one in the trap goes on
    // to the exit the trap would have reached, and the second one inside LeaveDoor ends the
    // program where it stands.
    if (next == Step::kErrorTrap && step == Step::kErrorTrap) next = Step::kLeaveDoor;
    if (next == Step::kErrorTrap && leaving_ && ++nested_faults_ > 1) next = Step::kEnded;
  }
}

Door::Step Door::RunStep(Step step) {
  switch (step) {
    case Step::kStartDoor: return StartDoor();
    case Step::kBoardMenu: return BoardMenu(false);
    case Step::kReturnToBoardMenu: return BoardMenu(true);
    case Step::kSearchModeMenu: return SearchModeMenu();
    case Step::kFileNameQuery: return FileNameQuery();
    case Step::kKeyWordQuery: return KeyWordQuery();
    case Step::kRunSearch: return RunSearch();
    case Step::kFatalStartupExit: return FatalStartupExit();
    case Step::kTimeExpiredExit: return TimeExpiredExit();
    case Step::kCarrierLostExit: return CarrierLostExit();
    case Step::kErrorTrap: return ErrorTrap();
    case Step::kLeaveDoor: return LeaveDoor();
    case Step::kEnded: break;
  }
  return Step::kEnded;
}

void Door::LocalLine(std::string_view text) {
  p_.screen.Write(text);
  p_.screen.LineEnd();
}

void Door::CheckCarrier() {
  if (carrier_exit_armed_ && p_.serial.CarrierLostRaised()) throw CarrierLost{};
}

void Door::CheckHangup() {
  // In a local call a console that went away (hung up, input ended) leaves nobody to answer:
  // that ends the call as a signal does.
  const bool console_gone = st.CommPort == 0 && p_.keyboard.Gone();
  if (!console_gone && (!p_.hangup_requested || !p_.hangup_requested())) return;
  if (carrier_exit_armed_) throw CarrierLost{};
  // Nobody is left to answer a page prompt, so none is shown from here on. The notice abandons
  // whatever runs; inside LeaveDoor only a page prompt that is waiting is abandoned, and
  // LeaveDoor then runs once more, without prompts, to its end.
  prompts_suppressed_ = true;
  if (!leaving_ || in_page_prompt_) throw EndOfCall{};
}

void Door::SerialSendString(std::string_view text) {
  p_.serial.SerialSendString(text);
  CheckCarrier();
  // A signal cuts a send that waits for the line short without the kit calling it carrier
  // loss; whether it is, is decided here.
  CheckHangup();
}

int Door::SerialDataWaiting() {
  int waiting = p_.serial.SerialDataWaiting();
  CheckCarrier();
  return waiting;
}

int Door::SerialSendChar(uint8_t byte) { return p_.serial.SerialSendChar(byte); }

void Door::SerialFlushInput() { p_.serial.SerialFlushInput(); }

void Door::SerialClose() { p_.serial.SerialClose(); }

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
      p_.clock.Sleep((1000000 - now.micros) / 1e6 + 0.001);
    }
  } while (--left >= 1);
}

}  // namespace tarnwick
