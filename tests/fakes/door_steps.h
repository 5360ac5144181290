#ifndef TARNWICK_TESTS_FAKES_DOOR_STEPS_H_
#define TARNWICK_TESTS_FAKES_DOOR_STEPS_H_

#include <ostream>
#include <string>
#include <vector>

#include "base/door.h"
#include "fakes/door_fixture.h"

namespace tarnwick {

// Runs the door's steps one at a time from `first`, as Door::RunFrom does but without its
// catch-all, so that a wait for input no test provided (WaitedTooOften, then naming the step
// that waited and the steps before it) and every other exception reach the test. Stops before
// running `stop_at`, or after the call has ended. Returns the steps that ran, in order. A run
// of more than 200 steps fails the test: the door would go round for ever.
std::vector<Door::Step> RunSteps(Door& door, Door::Step first, Door::Step stop_at);

// The last `count` screen rows up to and including the cursor's row, each without its
// trailing blanks. Output that scrolled or started at the bottom of the window after a clear
// reads the same way as output from the top.
std::vector<std::string> LastRows(const DoorFixture& fixture, int count);

// Splits `text` at every "\n"; "a\n" gives {"a", ""}.
std::vector<std::string> SplitLines(const std::string& text);

// The bytes sent to the caller from offset `mark` on.
inline std::string SentSince(const DoorFixture& fixture, size_t mark) {
  return fixture.serial.sent().substr(mark);
}

// Failing expectations on steps show the step's name.
inline void PrintTo(Door::Step step, std::ostream* out) { *out << StepName(step); }

// `text` padded with blanks (or cut) to `width` characters.
inline std::string Pad(const std::string& text, size_t width) {
  std::string padded = text.substr(0, width);
  padded.resize(width, ' ');
  return padded;
}

// `count` copies of `text`.
std::string Repeat(const std::string& text, int count);

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_FAKES_DOOR_STEPS_H_
