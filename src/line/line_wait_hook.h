#ifndef TARNWICK_LINE_LINE_WAIT_HOOK_H_
#define TARNWICK_LINE_LINE_WAIT_HOOK_H_

#include <functional>

namespace tarnwick {

// What the door does while the caller's line keeps it waiting: a send the line takes no more
// of, a connection or a name lookup in progress, a drain at the close. `while_waiting` runs
// about every `interval_ms` milliseconds and whenever `wake_fd()` (the sysop's keyboard, say;
// -1: none) has input; it must not block and must not call the kit. It returns true when the
// line is to be given up at once (the sysop hung the caller up): the wait ends, the line counts
// as lost, and nothing more is sent or waited for on it. An empty `while_waiting`: no hook.
struct LineWaitHook {
  std::function<bool()> while_waiting;
  std::function<int()> wake_fd;
  int interval_ms = 0;
};

}  // namespace tarnwick

#endif  // TARNWICK_LINE_LINE_WAIT_HOOK_H_
