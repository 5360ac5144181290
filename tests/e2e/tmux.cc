/*
 * Runs a command in a detached tmux session and reads its window as text. Each method builds one
 * tmux command for Run, which sends it to the server on this object's own socket; the session name
 * "call", set by the constructor, is the target of later captures and keys. Waiting is done by
 * capturing repeatedly until the wanted text shows.
 */
#include "e2e/tmux.h"

#include "e2e/child_process.h"

namespace tarnwick {
namespace {

const std::string kPath = "/usr/local/bin:/usr/bin:/bin";
// Written without a trailing blank, because last_line cuts blanks off before the comparison.
const char kPrompt[] = "[C]ontinue, [S]top, [N]onstop:";

}  // namespace

Tmux::Tmux(const TempDir& dir, const std::string& command, int cols, int rows)
    : socket_(dir.Host("tmux.sock")) {
  // The empty configuration file keeps a user's own tmux settings out of the test.
  Run({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(cols), "-y",
       std::to_string(rows), "-s", "call", command});
}

Tmux::~Tmux() { Run({"kill-server"}); }

std::string Tmux::Capture() { return Run({"capture-pane", "-p", "-t", "call"}); }

void Tmux::Keys(const std::string& keys, bool literal) {
  if (literal) {
    // With -l a word such as "Enter" is typed letter by letter; without it tmux presses the key of
    // that name.
    Run({"send-keys", "-t", "call", "-l", keys});
  } else {
    Run({"send-keys", "-t", "call", keys});
  }
}

bool Tmux::WaitForScreen(const std::string& text, double seconds) {
  return WaitUntil([&] { return Capture().find(text) != std::string::npos; }, seconds);
}

std::vector<std::string> Tmux::CapturePages(const std::function<bool()>& door_waits,
                                            const std::string& end) {
  // The screen's last line that is not blank.
  auto last_line = [](const std::string& screen) {
    // For "ab\n  c \n\n" stop is 5 and start 2, which gives "  c".
    const size_t stop = screen.find_last_not_of(" \n");
    if (stop == std::string::npos) return std::string();
    const size_t start = screen.rfind('\n', stop);
    return screen.substr(start == std::string::npos ? 0 : start + 1,
                         stop + 1 - (start == std::string::npos ? 0 : start + 1));
  };
  auto ends_with = [](const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  };
  std::vector<std::string> pages;
  std::string last;
  for (int page = 0; page < 1000; ++page) {
    // The window has shown the next page once a prompt (not yet answered) or the end is its
    // last line, over other rows than the page before; then the door must be waiting.
    std::string shown;
    const bool came = WaitUntil(
        [&] {
          shown = Capture();
          const std::string bottom = last_line(shown);
          return shown != last &&
                 (ends_with(bottom, kPrompt) || bottom.find(end) != std::string::npos);
        },
        15);
    // A timeout ends the paging with the pages so far, so a last page without `end` means the
    // output was not finished.
    if (!came || !door_waits()) break;
    pages.push_back(shown);
    if (last_line(shown).find(end) != std::string::npos) break;
    // Kept so that the page just answered, still on the screen for a moment, is not taken for the
    // next one.
    last = shown;
    Keys("c");
  }
  return pages;
}

std::string Tmux::Run(std::vector<std::string> args) {
  // The socket option has to stand before the tmux command, so it goes in front of the caller's
  // arguments.
  args.insert(args.begin(), {"tmux", "-S", socket_});
  std::string output;
  RunCommand(args, {"PATH=" + kPath, "LANG=C.UTF-8", "TERM=xterm-256color", "HOME=/tmp"}, "/tmp",
             output, 20);
  return output;
}

}  // namespace tarnwick
