#ifndef TARNWICK_BASE_LIVE_REFRESH_H_
#define TARNWICK_BASE_LIVE_REFRESH_H_

namespace tarnwick {

// The console is refreshed at most this often while output flows (25 times a second), and at
// least as often while the door keeps writing.
constexpr double kLiveRefreshSeconds = 0.04;

// True, with `last` moved on to `now`, when a refresh while output flows is due at `now`
// (steady seconds): kLiveRefreshSeconds after the one at `last`. A clock that went back (it
// never should) refreshes at once rather than never.
inline bool LiveRefreshDue(double now, double& last) {
  if (now - last < kLiveRefreshSeconds && now >= last) return false;
  last = now;
  return true;
}

}  // namespace tarnwick

#endif  // TARNWICK_BASE_LIVE_REFRESH_H_
