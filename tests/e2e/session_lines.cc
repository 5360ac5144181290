/*
 * Splits a terminal's bytes at the first session-log header, then walks the rest one CR LF at a
 * time, failing at the first piece that doesn't open with such a header.
 */
#include "e2e/session_lines.h"

#include <regex>

#include "e2e/stream_report.h"

namespace tarnwick {

::testing::AssertionResult EndsWithSessionLines(const std::string& terminal_bytes,
                                                std::vector<std::string>& lines,
                                                std::string* before) {
  // Not anchored, so the first search also finds a header right behind console output without a
  // line end; the loop has to check for position 0 itself.
  static const std::regex kLineStart(
      "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ node=\\S+ pid=\\d+ ");
  // A failure in the loop leaves the lines accepted so far here, and `before` already set.
  lines.clear();
  std::smatch first;
  if (!std::regex_search(terminal_bytes, first, kLineStart)) {
    return ::testing::AssertionFailure() << "no session-log line; the terminal's last screen:\n"
                                         << LastScreen(terminal_bytes, {});
  }
  const size_t start = static_cast<size_t>(first.position(0));
  if (before) *before = terminal_bytes.substr(0, start);
  const std::string rest = terminal_bytes.substr(start);
  size_t at = 0;
  while (at < rest.size()) {
    const size_t end = rest.find("\r\n", at);
    if (end == std::string::npos) {
      return ::testing::AssertionFailure() << "a log line without its end: " << rest.substr(at);
    }
    const std::string line = rest.substr(at, end - at);
    std::smatch match;
    if (line.find('\x1b') != std::string::npos || !std::regex_search(line, match, kLineStart) ||
        match.position(0) != 0) {
      return ::testing::AssertionFailure()
             << "after the first log line comes something else: " << LastScreen(line, {});
    }
    lines.push_back(line);
    // Steps over CR LF: a 60-byte line at 0 gives `end` 60 and `at` 62, which ends the loop if
    // `rest` is 62 bytes long.
    at = end + 2;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tarnwick
