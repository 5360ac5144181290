#ifndef TARNWICK_BASE_DOOR_H_
#define TARNWICK_BASE_DOOR_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/call_phase.h"
#include "base/door_state.h"
#include "base/live_refresh.h"
#include "base/platform.h"
#include "base/text_rules.h"
#include "base/wait_timeout.h"
#include "line/page_length_setting.h"

namespace tarnwick {

class CallerPort;
class SearchAhead;
class StatusBar;
class SysopKeys;

// The variable that gives the minutes without a key after which a call ends.
inline constexpr char kIdleMinutesVariable[] = "TARNWICK_IDLE_MINUTES";

// How the program was asked to run this call.
struct DoorOptions {
  // The drop file the board wrote, a host path in any directory (its format is its name); empty:
  // DOOR.SYS, CALLINFO.BBS, then DOOR32.SYS in the current directory.
  std::string drop_file;
  // The call is remote whatever the drop file says of the port (COM0:, comm type 0): --stdio,
  // for boards that write those for a caller on standard input and output.
  bool remote = false;
  // The alias (DOOR32.SYS line 7, DOOR.SYS line 36) is the caller's name, where the drop file
  // has one: --alias.
  bool use_alias = false;
};

// One call, from start-up to the exit. The menus, the search and the exits "never return":
// each of them is a step that names the step to run next, and Run() is the one loop that runs
// them. Carrier loss, the end of the call and faults arrive as exceptions (CarrierLost,
// EndOfCall, DoorFault) thrown between two steps of whatever runs; Run() catches them in one
// place, so nothing of the abandoned operation runs after the exit begins. What an exit may
// still do once the caller is gone is decided by the call's phase (CallPhase). The routines
// take no arguments and work on `st`.
//
// Beside each group of members stands the file that implements it.
class Door {
 public:
  // The door, and Run: src/control/door.cc.
  explicit Door(Platform& platform, DoorOptions options = {});
  ~Door();
  // Runs the call to its end (LeaveDoor). The program's exit status is always 0.
  void Run();

  DoorState st;

  // The steps of the main line. Public for tests, which may start anywhere.
  enum class Step {
    kStartDoor,
    kBoardMenu,          // first display, after the welcome screen
    kReturnToBoardMenu,  // every later display
    kSearchModeMenu,
    kFileNameQuery,
    kKeyWordQuery,
    kRunSearch,
    kFatalStartupExit,
    kTimeExpiredExit,
    kCarrierLostExit,
    kErrorTrap,
    kLeaveDoor,
    kEnded,
  };
  // The loop and the dispatch: src/control/door.cc.
  // Runs from `first` to the end of the call.
  void RunFrom(Step first);
  // Runs one step and returns the next: the one dispatch of the steps, used by RunFrom and by
  // the tests' step runner. A value with no routine (kEnded, or no step at all) or any step
  // once the call has ended is an internal fault (CallEnd::Kind::kInternalFault): in a call
  // that still runs it throws DoorFault{kFaultInternal}, on to ErrorTrap; else it returns
  // kEnded.
  Step RunStep(Step step);

  // Program control: src/control/start_door.cc.
  Step StartDoor();
  void ShowWelcome();
  Step FatalStartupExit();
  Step CarrierLostExit();
  Step ErrorTrap();
  Step LeaveDoor();
  // The caller's line's pause (src/control/door.cc): `count` changes of the clock's second.
  void PauseTicks(int16_t count);

  // Dual output: src/console/dual_output.cc.
  void UseGreen();
  void UseCyan();
  void UseRed();
  void UseYellow();
  void UseWhite();
  void UseDefaultColor();
  void SendText();
  void NewLine();
  void SendLine();
  void ClearScreen();
  void ClearRows();
  void EraseChars();
  // The page starts again here: the next page prompt comes a page length of lines on (the
  // line count, LineCount, is the dual output's own).
  void RestartPage();

  // Input: src/console/key_input.cc.
  void ReadKey();
  void ReadLine();
  // Paging and the time limit: src/console/page_prompt.cc.
  void PagePrompt();
  // Forgets the caller's S at a page prompt (StopListing) once the listing it stopped is over.
  void ClearStopListing();
  void CheckTimeLimit();
  Step TimeExpiredExit();

  // Opens the caller's line (CallerPort::Open) and draws the status bar:
  // src/control/start_door.cc.
  void OpenLink();

  // Menus: src/search/board_menu.cc.
  Step BoardMenu(bool returning);
  void ShowUnavailable();
  // src/search/search_menu.cc.
  Step SearchModeMenu();
  Step FileNameQuery();
  Step KeyWordQuery();
  // The search: src/search/run_search.cc.
  void LookUpList();
  Step RunSearch();

  // The sysop's keys (SysopKeys, src/console/sysop_keys.h) as tests reach them
  // (src/control/door.cc).
  void SysopKey(const std::string& key, double& idle_since);
  std::string AuthorizedUntil() const;
  int sysop_minutes() const;

  int last_fault_code() const { return fault_code_; }
  bool carrier_exit_armed() const { return phase_.carrier_exit_armed(); }
  // How the call ended (kNone while it runs), for the session record.
  const CallEnd& call_end() const { return phase_.end(); }
  // The caller's character set as the line resolved it, for the session record; "" for the
  // door's own bytes (CP437), and in a local call.
  const std::string& caller_charset() const;
  // What FatalStartupExit showed, in words for the session record ("" when it did not run).
  const std::string& startup_failure() const { return startup_failure_; }

 private:
  // The list: src/search/run_search.cc.
  // OpenList's outcome: the list is open, it could not be opened (ListUnavailable), or a
  // DOS file routine failed (FileError) and the call must end.
  enum class OpenOutcome { kOpen, kUnavailable, kFatal };
  OpenOutcome OpenList();
  void ListOpenFailed();
  // The session log's note on a list the caller chose and cannot have (DOS name `name`): the
  // caller is only asked to tell the sysop, so the note says which board, where and why.
  void NoteListUnavailable(const std::string& name);
  // Shows the line the list search matched, from byte `from` on, without a line end.
  void ShowMatchedLine(uint64_t from);

  // Key waits, inactivity and the DOOR32.SYS time limit: src/console/key_input.cc.
  // ReadKey's wait; false when it was given up because the caller is gone (in an exit only:
  // in the call, the call is abandoned instead).
  bool WaitForKey();
  // Shows the local screen and blocks until input may be waiting, or the inactivity time since
  // `idle_since` (steady seconds) runs out.
  void WaitForInput(double idle_since);
  // The inactivity rule at a key wait: when the time has run out, says so locally and acts as
  // the phase says; returns false then (the wait gives up) unless the call was abandoned.
  bool StillActive(double idle_since);
  // The local lines that say the caller was inactive.
  void ShowInactive();
  // True in a remote call that has no line (port 0) and no keyboard: no key can ever come.
  bool NoKeyCanEverCome();
  // A DOOR32.SYS call's time limit at a key wait in the call: once the minutes are used up,
  // the call is abandoned for TimeExpiredExit, so a caller who waits (or searches on) does not
  // hold the node past the minutes the board handed over.
  void CheckTimeUp();
  // Seconds without a key after which the caller is inactive; 0 = never.
  double IdleSeconds();
  // The time limit: src/console/page_prompt.cc.
  // Minutes the sysop gave or took (SysopKeys tells): a DOOR32.SYS call's time limit moves
  // with them, and minutes given after the time ran out give the call its time back.
  void MinutesGiven(int minutes);

  // Start-up failures: src/control/start_door.cc.
  // Why a DOOR32.SYS remote call cannot have its line (a descriptor of -1 or one not open,
  // with nothing else named for port 1); "" when it can.
  std::string Door32LineFailure();
  // The file or value at fault in a start-up failure, with where it was looked for.
  std::string StartupFailureCause();

  // Dual output: src/console/dual_output.cc.
  // The page length NewLine counts with: the caller record's, or what TARNWICK_PAGE_LENGTH puts
  // in its place (a number, or the caller's window as the line reports it now, so it follows a
  // change of the window mid-call).
  int32_t PageLength();
  void SetLocalColor(int fg, int bg);
  void UseColor(int fg, const std::string& prefix);
  // Brings the sysop's console up to date while output flows, at most every
  // kLiveRefreshSeconds on the steady clock, so a long listing shows as it runs.
  void RefreshWhileOutputFlows();

  Platform& p_;
  DoorOptions options_;
  std::string startup_failure_;
  std::string line_failure_;  // Door32LineFailure's answer when it ended the start-up
  // A DOOR32.SYS call's time limit on the steady clock: the minutes the board handed over,
  // counted from the start and unaffected by midnight or a clock change.
  bool time_limited_ = false;
  double time_limit_end_ = 0;
  std::unique_ptr<SearchAhead> list_;  // the list file open on the input channel, if any
  CallPhase phase_;
  // The parts the door owns, each with its own header.
  std::unique_ptr<CallerPort> port_;       // the caller's line: src/port/caller_port.h
  std::unique_ptr<StatusBar> status_bar_;  // the sysop's status bar: src/console/status_bar.h
  std::unique_ptr<SysopKeys> sysop_;       // the sysop's keys and chat: src/console/sysop_keys.h
  int fault_code_ = 0;
  std::string fault_cause_;  // the caught fault's cause, for the record
  bool ended_ = false;               // a step returned Step::kEnded, or RunFrom came to the end
  double last_live_refresh_ = -1e9;  // steady seconds of the last refresh while output flowed
  // No console to draw and no console keyboard, ever: RefreshWhileOutputFlows has nothing to do.
  const bool refresh_does_nothing_;
  double idle_seconds_ = -1;         // read from the environment at the first key wait
  // TARNWICK_PAGE_LENGTH, read at the first line end.
  bool page_length_read_ = false;
  PageLengthSetting page_length_setting_;
};

// The step's name, as tests and diagnostics show it (src/control/door.cc, from the steps' table).
const char* StepName(Door::Step step);

}  // namespace tarnwick

#endif  // TARNWICK_BASE_DOOR_H_
