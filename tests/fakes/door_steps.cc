/*
 * Drives a door step by step and offers helpers to read back what it showed. RunSteps keeps the
 * list of steps it has started; that list is both its result and the source of the text in its
 * failure messages.
 */
#include "fakes/door_steps.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_input_wait.h"

namespace tarnwick {

namespace {

// "step 3, SearchModeMenu (after BoardMenu, SearchModeMenu)": the step running and, for a long
// run, the last few before it.
std::string StepsSoFar(const std::vector<Door::Step>& ran) {
  // `ran` must not be empty; RunSteps adds a step before it can fail.
  std::string text = "step " + std::to_string(ran.size()) + ", " + StepName(ran.back());
  if (ran.size() < 2) return text;
  // With 8 steps run, `first` is 2: the text names step 8, then "..., " and the five steps before
  // it.
  const size_t first = ran.size() > 6 ? ran.size() - 6 : 0;
  text += " (after ";
  if (first > 0) text += "..., ";
  for (size_t i = first; i + 1 < ran.size(); ++i) {
    text += StepName(ran[i]);
    text += i + 2 < ran.size() ? ", " : ")";
  }
  return text;
}

}  // namespace

std::vector<Door::Step> RunSteps(Door& door, Door::Step first, Door::Step stop_at) {
  using Step = Door::Step;
  std::vector<Step> ran;
  Step next = first;
  while (next != stop_at && next != Step::kEnded) {
    if (ran.size() >= 200) {
      ADD_FAILURE() << "the door ran more than 200 steps, up to " << StepsSoFar(ran);
      break;
    }
    // Recorded before it runs, so that a step that throws is the one named.
    ran.push_back(next);
    try {
      next = door.RunStep(next);
    } catch (const WaitedTooOften&) {
      // Which step waited for the input no test gave.
      throw WaitedTooOften(StepsSoFar(ran));
    }
  }
  return ran;
}

std::vector<std::string> LastRows(const DoorFixture& fixture, int count) {
  const int last = fixture.screen.CursorRow();
  // Clamped to row 1: with the cursor on row 3 and a count of 5, three rows come back.
  const int first = last - count + 1 < 1 ? 1 : last - count + 1;
  std::vector<std::string> rows;
  for (int row = first; row <= last; ++row) rows.push_back(fixture.Row(row));
  return rows;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

std::string Repeat(const std::string& text, int count) {
  std::string repeated;
  for (int i = 0; i < count; ++i) repeated += text;
  return repeated;
}

}  // namespace tarnwick
