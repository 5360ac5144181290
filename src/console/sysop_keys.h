#ifndef TARNWICK_CONSOLE_SYSOP_KEYS_H_
#define TARNWICK_CONSOLE_SYSOP_KEYS_H_

#include <cstddef>
#include <deque>
#include <functional>
#include <string>

#include "base/call_phase.h"
#include "base/door_state.h"
#include "base/platform.h"

namespace tarnwick {

class CallerPort;
class StatusBar;

// Minutes that one press of Up or Down gives or takes.
constexpr int kSysopMinutesStep = 5;

// The sysop's keys in a remote call, where the console's keys never reach the program's reads:
// Alt-H hangs the caller up, Up and Down give or take kSysopMinutesStep minutes, Alt-C opens a
// chat while the door waits for a key. The one keeper of the minutes the sysop gave or took.
class SysopKeys {
 public:
  // Told of every Up or Down with the minutes it gave (above 0) or took (below 0), once the
  // count is moved and before the status bar shows it: the call's time limit follows there.
  using MinutesGiven = std::function<void(int minutes)>;

  // All of them outlive the keys (the door owns them all).
  SysopKeys(Platform& platform, const DoorState& st, const CallPhase& phase, CallerPort& port,
            StatusBar& status_bar, MinutesGiven minutes_given);

  // One key the sysop pressed. `idle_since` is the wait's inactivity start, moved on by the
  // time a chat took so that the inactivity time stands still during it.
  void Key(const std::string& key, double& idle_since);

  // The console's keys while the door sends, or waits on the line, rather than waits for a key
  // (a listing, a caller who reads nothing, a connection being made): Alt-H, Up and Down act at
  // once, and every other key is kept, in order, for the next wait for a key (Alt-C opens its
  // chat there). Only in a remote call on a line; a local call's keys are the program's.
  void KeysMeanwhile();
  // The descriptor whose input KeysMeanwhile would read now; -1 when it would read none.
  int MeanwhileFd() const;
  // The next key from the console: one KeysMeanwhile kept, else the keyboard's own.
  std::string NextKey();

  // The authorised-until stamp as it stands now: the caller record's, moved by the minutes the
  // sysop gave or took. The status bar shows it and the time limit reads it.
  std::string AuthorizedUntil() const;
  // Minutes the sysop gave (above 0) or took (below 0) in all.
  int minutes() const { return minutes_; }

 private:
  // Up and Down: the status bar and the call's time limit follow.
  void GiveMinutes(int minutes);
  // Alt-C: the chat, until ESC at the console; then the line the caller saw last is shown again
  // on a new line on both sides. Returns the seconds it took.
  double Chat();
  // Shows a chat byte on both sides: a character, a line end, or the erase of the last one.
  void ChatEcho(char key, size_t& column);

  Platform& p_;
  const DoorState& st;
  const CallPhase& phase_;
  CallerPort& port_;
  StatusBar& status_bar_;
  MinutesGiven minutes_given_;
  int minutes_ = 0;
  std::deque<std::string> kept_;  // keys KeysMeanwhile read for the next wait for a key
};

}  // namespace tarnwick

#endif  // TARNWICK_CONSOLE_SYSOP_KEYS_H_
