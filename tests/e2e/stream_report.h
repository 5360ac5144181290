#ifndef TARNWICK_TESTS_E2E_STREAM_REPORT_H_
#define TARNWICK_TESTS_E2E_STREAM_REPORT_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What a failing end-to-end test says about a byte stream (what the caller or a console
// received): never the whole stream, but where it went wrong. A stream is cut into screens at
// every form feed (the door clears the caller's screen with one), and into steps at every
// answer the test gave.

// One answer a test gave: how long the stream was when it was given, and what it was.
struct StreamStep {
  size_t offset;
  std::string what;  // "caller sent \"1\\r\"", say
};
using StreamSteps = std::vector<StreamStep>;

// `bytes` with every control byte written out: \e, \r, \f, \t, \xNN; a line feed is written
// as \n and ends the line.
std::string Visible(std::string_view bytes);

// Where byte `at` of `stream` is: "byte 812, screen 3 line 5, after step 2 (caller sent
// "1\r")". Screen 0 is what comes before the first form feed.
std::string WhereIn(const std::string& stream, size_t at, const StreamSteps& steps);

// The stream's size, the step it is at, and its last screen made visible (at most its last
// 30 lines and 4000 bytes).
std::string LastScreen(const std::string& stream, const StreamSteps& steps = {});

// Success when `got` is `want`; else a failure that names the first differing byte with its
// screen, line and step, and shows that line and the two before it in both streams (at most
// a few hundred bytes around the difference, so a megabyte line stays readable).
::testing::AssertionResult SameStream(const std::string& got, const std::string& want,
                                      const StreamSteps& steps = {});

// The result of a wait for `text` (`count` times) in `stream`: success when `found`, else a
// failure saying what was waited for and showing the stream's last screen.
::testing::AssertionResult WaitResult(bool found, const std::string& text, int count,
                                      double seconds, const std::string& stream,
                                      const StreamSteps& steps);

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_E2E_STREAM_REPORT_H_
