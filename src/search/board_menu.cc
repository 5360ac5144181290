// The board menu, the program's main menu, and the file-unavailable notice.
#include <cstdio>

#include "base/caller_texts.h"
#include "base/door.h"
#include "base/text_rules.h"
#include "port/caller_port.h"
#include "search/search_ahead.h"

namespace tarnwick {
namespace {

// The board number an answer names, or 0 when it names none. Only plain decimal digits without
// a sign or a leading zero name a board.
int BoardNumber(const std::string& answer, int board_count) {
  if (answer.empty() || answer.size() > 2 || answer[0] < '1' || answer[0] > '9') return 0;
  int number = answer[0] - '0';
  if (answer.size() == 2) {
    if (answer[1] < '0' || answer[1] > '9') return 0;
    number = number * 10 + (answer[1] - '0');
  }
  return number <= board_count ? number : 0;
}

}  // namespace

Door::Step Door::BoardMenu(bool returning) {
  if (returning) {
    list_.reset();
    if (st.TimeExpired) return Step::kTimeExpiredExit;
    ClearScreen();
  }
  st.ListUnavailable = false;
  st.MatchFound = false;
  NewLine();
  NewLine();
  UseCyan();
  st.OutText = " Which board's file list would you like to search:";
  SendLine();
  NewLine();
  for (int i = 1; i <= st.BoardCount; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%2d", i);
    UseWhite();
    st.OutText = std::string("            [") + number + "] - ";
    SendText();
    UseYellow();
    st.OutText = st.Boards[i].BoardName + " " + st.Boards[i].BoardPhone;
    SendLine();
    if (st.BoardCount < 10) NewLine();
  }
  if (st.BoardCount < 17) NewLine();
  UseWhite();
  st.OutText = "            [ 0] - ";
  SendText();
  UseYellow();
  st.OutText = "Return to " + st.BbsName;
  SendLine();
  NewLine();
  UseCyan();
  st.OutText = " Your choice: ";
  SendText();
  port_->SerialFlushInput();
  ReadLine();
  const std::string answer(TrimBlanks(st.LineIn));

  const int board = BoardNumber(answer, st.BoardCount);
  if (!answer.empty() && answer != "0" && board == 0) return Step::kReturnToBoardMenu;
  RestartPage();
  if (board == 0) return Step::kLeaveDoor;
  st.SelectedBoard = st.Boards[board];
  if (st.SelectedBoard.BoardColumn == 0) st.SelectedBoard.BoardColumn = 1;
  if (st.SelectedBoard.BoardFile.empty()) return Step::kReturnToBoardMenu;
  return Step::kSearchModeMenu;
}

void Door::ShowUnavailable() {
  NewLine();
  UseYellow();
  st.OutText = kListUnavailableText;
  SendLine();
  NewLine();
  st.ListUnavailable = false;
  // Four seconds on the steady clock, so the pause also ends on time across midnight.
  p_.console.Refresh(p_.screen);
  const double start = p_.clock.SteadySeconds();
  for (double waited = 0; waited < 4.0; waited = p_.clock.SteadySeconds() - start) {
    if (!port_->PauseWait(4.0 - waited)) break;
  }
}

}  // namespace tarnwick
