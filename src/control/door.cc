#include "base/door.h"

#include <new>
#include <stdexcept>
#include <utility>

#include "base/fault.h"
#include "console/status_bar.h"
#include "console/sysop_keys.h"
#include "dosfs/text_input.h"
#include "port/caller_port.h"
#include "search/search_ahead.h"

namespace tarnwick {

Door::Door(Platform& platform, DoorOptions options)
    : p_(platform),
      options_(std::move(options)),
      port_(std::make_unique<CallerPort>(p_, st, phase_)),
      status_bar_(std::make_unique<StatusBar>(p_.screen, p_.clock, st)),
      sysop_(std::make_unique<SysopKeys>(p_, st, phase_, *port_, *status_bar_,
                                         [this](int minutes) { MinutesGiven(minutes); })),
      refresh_does_nothing_(p_.console.ShowsNothing() && p_.keyboard.NeverPresent()) {
  // Behind a slow caller, or while the line is being made, the door spends its time in the
  // kit's waits: the console is kept up to date from there, and the sysop's keys are heard, so
  // that Alt-H ends the call whatever the line does.
  LineWaitHook hook;
  hook.while_waiting = [this] {
    RefreshWhileOutputFlows();
    sysop_->KeysMeanwhile();
    return port_->sysop_hung_up();
  };
  hook.wake_fd = [this] { return sysop_->MeanwhileFd(); };
  hook.interval_ms = static_cast<int>(kLiveRefreshSeconds * 1000);
  port_->SetWaitHook(std::move(hook));
}

Door::~Door() { port_->SetWaitHook({}); }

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
    std::string cause;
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
      cause = caught.cause;
    } catch (const TextReadError&) {
      fault = kFaultDeviceIo;
    } catch (const std::bad_alloc&) {
      fault = kFaultOutOfMemory;
    } catch (const std::exception&) {
      fault = kFaultInternal;
    }
    if (!faulted) continue;
    fault_code_ = fault;
    fault_cause_ = cause;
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

void Door::PauseTicks(int16_t count) { port_->PauseTicks(count); }

const std::string& Door::caller_charset() const { return port_->caller_charset(); }

void Door::SysopKey(const std::string& key, double& idle_since) { sysop_->Key(key, idle_since); }

std::string Door::AuthorizedUntil() const { return sysop_->AuthorizedUntil(); }

int Door::sysop_minutes() const { return sysop_->minutes(); }

}  // namespace tarnwick
