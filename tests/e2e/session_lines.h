#ifndef TARNWICK_TESTS_E2E_SESSION_LINES_H_
#define TARNWICK_TESTS_E2E_SESSION_LINES_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {

// What a terminal on the door's standard error got of the session log. The log's lines come
// after everything the console drew there: from the first line that starts as a log line
// (timestamp, node, process id) to the end, `terminal_bytes` must hold log lines only, each
// ended by the terminal's CR LF, with no escape sequence among them. Fails otherwise; on
// success `lines` are those lines, without their ends, and `before` what came before them.
::testing::AssertionResult EndsWithSessionLines(const std::string& terminal_bytes,
                                                std::vector<std::string>& lines,
                                                std::string* before = nullptr);

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_E2E_SESSION_LINES_H_
