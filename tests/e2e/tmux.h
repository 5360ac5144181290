#ifndef TARNWICK_TESTS_E2E_TMUX_H_
#define TARNWICK_TESTS_E2E_TMUX_H_

#include <functional>
#include <string>
#include <vector>

#include "fakes/temp_dir.h"

namespace tarnwick {

// A tmux server of the test's own: one window of `cols` x `rows` running `command` (a stock
// telnet client, say) in a UTF-8 locale, as a caller's terminal of today. The destructor ends it.
class Tmux {
 public:
  Tmux(const TempDir& dir, const std::string& command, int cols = 80, int rows = 30);
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // What the window shows, a line per row.
  std::string Capture();
  // Types `keys` as tmux send-keys names them ("Left", "Enter") or, with `literal`, as text.
  void Keys(const std::string& keys, bool literal = true);
  bool WaitForScreen(const std::string& text, double seconds = 15);

  // Pages through the output the door is showing: at every page prompt (once `door_waits`
  // says the door waits for the caller's key) the window is captured and C typed, until the
  // screen shows `end`. The captures, the last one at `end`.
  std::vector<std::string> CapturePages(const std::function<bool()>& door_waits,
                                        const std::string& end);

 private:
  std::string Run(std::vector<std::string> args);
  std::string socket_;
};

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_E2E_TMUX_H_
