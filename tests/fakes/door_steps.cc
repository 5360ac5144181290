#include "fakes/door_steps.h"

#include <gtest/gtest.h>

namespace tarnwick {

std::vector<Door::Step> RunSteps(Door& door, Door::Step first, Door::Step stop_at) {
  using Step = Door::Step;
  std::vector<Step> ran;
  Step next = first;
  while (next != stop_at && next != Step::kEnded) {
    if (ran.size() >= 200) {
      ADD_FAILURE() << "the door ran more than 200 steps";
      break;
    }
    ran.push_back(next);
    switch (next) {
      case Step::kStartDoor: next = door.StartDoor(); break;
      case Step::kBoardMenu: next = door.BoardMenu(false); break;
      case Step::kReturnToBoardMenu: next = door.BoardMenu(true); break;
      case Step::kSearchModeMenu: next = door.SearchModeMenu(); break;
      case Step::kFileNameQuery: next = door.FileNameQuery(); break;
      case Step::kKeyWordQuery: next = door.KeyWordQuery(); break;
      case Step::kRunSearch: next = door.RunSearch(); break;
      case Step::kFatalStartupExit: next = door.FatalStartupExit(); break;
      case Step::kTimeExpiredExit: next = door.TimeExpiredExit(); break;
      case Step::kCarrierLostExit: next = door.CarrierLostExit(); break;
      case Step::kErrorTrap: next = door.ErrorTrap(); break;
      case Step::kLeaveDoor: next = door.LeaveDoor(); break;
      case Step::kEnded: break;
    }
  }
  return ran;
}

std::vector<std::string> LastRows(const DoorFixture& fixture, int count) {
  const int last = fixture.screen.CursorRow();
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

const char* StepName(Door::Step step) {
  using Step = Door::Step;
  switch (step) {
    case Step::kStartDoor: return "StartDoor";
    case Step::kBoardMenu: return "BoardMenu";
    case Step::kReturnToBoardMenu: return "ReturnToBoardMenu";
    case Step::kSearchModeMenu: return "SearchModeMenu";
    case Step::kFileNameQuery: return "FileNameQuery";
    case Step::kKeyWordQuery: return "KeyWordQuery";
    case Step::kRunSearch: return "RunSearch";
    case Step::kFatalStartupExit: return "FatalStartupExit";
    case Step::kTimeExpiredExit: return "TimeExpiredExit";
    case Step::kCarrierLostExit: return "CarrierLostExit";
    case Step::kErrorTrap: return "ErrorTrap";
    case Step::kLeaveDoor: return "LeaveDoor";
    case Step::kEnded: return "Ended";
  }
  return "?";
}

std::string Repeat(const std::string& text, int count) {
  std::string repeated;
  for (int i = 0; i < count; ++i) repeated += text;
  return repeated;
}

}  // namespace tarnwick
