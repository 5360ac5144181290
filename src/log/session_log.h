#ifndef TARNWICK_LOG_SESSION_LOG_H_
#define TARNWICK_LOG_SESSION_LOG_H_

#include <functional>
#include <string>
#include <string_view>

namespace tarnwick {

// The session log is what the sysop reads after a call: one line per diagnostic note and one
// record per call. It goes to standard error when that is neither a terminal nor the caller's
// line, and is appended to the `--log` file when one is named. A terminal on standard error
// that is not the caller's line gets the lines too, held until the console has been restored
// (ReleaseHeldLines), so that no call ends without its reason shown somewhere and nothing is
// written over the console while the door draws on it. Each line is written with one write()
// so that several doors appending to the same file never interleave within a line.
//
// Every line starts with a UTC timestamp, the node and the process id:
//   2026-12-24T05:43:19Z node=3 pid=1234 note: COM1 /dev/ttyS0: permission denied
// Control bytes and line breaks in the text show as '?', so nothing a caller typed can start a
// line of its own or send escape sequences to the sysop's terminal.

struct SessionLogSetup {
  bool to_stderr = false;  // write the lines to standard error too
  int file_fd = -1;        // a descriptor open for appending, now owned by the log; -1: none
  std::string node;        // shown as "node=<node>"; empty shows "node=-"
  // Hold the lines for standard error (a terminal) until ReleaseHeldLines.
  bool hold_for_stderr = false;
};

// Replaces the log's setup. Before the first call the log writes to standard error when it is
// not a terminal, with no node.
void ConfigureSessionLog(SessionLogSetup setup);

// Opens `path` for appending (created with mode 0640 when missing, whatever the umask).
// Returns the descriptor, or -1 with errno set.
int OpenSessionLogFile(const std::string& path);

// Writes the lines held for standard error there, in order; from now on every line goes there
// at once. Does nothing when no line is held for it.
void ReleaseHeldLines();

// Whether OpenSessionLogFile(`path`) would open it, found without creating or changing
// anything: 0, or the errno the open would fail with (a missing file needs a directory the
// process may write and search).
int SessionLogFileError(const std::string& path);

// What the door tells the sysop when the log file cannot be opened: "cannot open the log file
// PATH for appending: REASON".
std::string LogFileOpenFailureText(const std::string& path, int error);

// Writes "note: <text>" as one line of the log.
void SessionNote(std::string_view text);

// Writes `text` as one line of the log, after the timestamp, node and process id.
void SessionLine(std::string_view text);

// `text` with every byte below 32, and 127, replaced by '?'.
std::string LogSafe(std::string_view text);

// While it lives, every line the log writes also goes to `sink` (without its line end) and
// nowhere else, so a test can read what the door would have logged.
class SessionLogCapture {
 public:
  explicit SessionLogCapture(std::function<void(const std::string&)> sink);
  ~SessionLogCapture();
  SessionLogCapture(const SessionLogCapture&) = delete;
  SessionLogCapture& operator=(const SessionLogCapture&) = delete;
};

}  // namespace tarnwick

#endif  // TARNWICK_LOG_SESSION_LOG_H_
