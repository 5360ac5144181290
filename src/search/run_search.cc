// Finding the selected board's list, opening it with its date, and the search itself.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "base/caller_texts.h"
#include "base/dir_record.h"
#include "base/door.h"
#include "base/fault.h"
#include "base/text_rules.h"
#include "fileops/dos_helpers.h"
#include "line/cp437_unicode.h"
#include "port/caller_port.h"
#include "search/search_ahead.h"

namespace tarnwick {
namespace {

const std::string kBlankRecord(kDirRecordWidth, ' ');
// The bytes that move the local screen's cursor instead of showing a character.
constexpr char kFirstCursorMove = 28;
constexpr char kLastCursorMove = 31;

}  // namespace

void Door::LookUpList() {
  for (std::string& record : st.DirRecords) record = kBlankRecord;
  const std::string name = st.ListPath + st.SelectedBoard.BoardFile;
  ListDirectory(p_.files, name + '\0', st.DirRecords);
  if (st.DirRecords[0] == kBlankRecord) {
    st.ListUnavailable = true;
    NoteListUnavailable(name);
    return;
  }
  st.SelectedBoard.BoardFile = FoundListName(st.SelectedBoard.BoardFile, st.DirRecords[0]);
}

Door::OpenOutcome Door::OpenList() {
  const std::string name = st.ListPath + st.SelectedBoard.BoardFile;
  try {
    st.ListHandle = 0;
    st.FileError = 0;
    FileHandleOp(p_.files, 0, name + '\0', 0, 0, st.ListHandle, st.FileError);
    if (st.FileError != 0) return OpenOutcome::kFatal;
    st.ListTime = "  :  :  ";
    st.ListDate = "  -  -  ";
    FileStamp(p_.files, st.ListHandle, 1, st.ListTime, st.ListDate, st.FileError);
    if (st.FileError != 0) return OpenOutcome::kFatal;
    FileHandleOp(p_.files, 0, "", 0, 0, st.ListHandle, st.FileError);
    if (st.FileError != 0) return OpenOutcome::kFatal;
    int fd = -1;
    const int dos_error = p_.files.OpenForReading(name, fd);
    if (dos_error != 0) throw DoorFault{FaultFromDosError(dos_error)};
    list_ = std::make_unique<SearchAhead>(fd, st.SearchText, st.FileNameMode,
                                          st.SelectedBoard.BoardColumn);
  } catch (const DoorFault&) {
    NoteListUnavailable(name);
    ListOpenFailed();
    return OpenOutcome::kUnavailable;
  }
  return OpenOutcome::kOpen;
}

void Door::NoteListUnavailable(const std::string& name) {
  if (!p_.note) return;
  // The board's name and the list's DOS name are the configuration's CP437 text.
  p_.note("board \"" + Cp437LogText(TrimBlanks(st.SelectedBoard.BoardName)) + "\": list " +
          Cp437LogText(name) + " is unavailable: " + p_.files.DescribeFailure(name));
}

void Door::ListOpenFailed() {
  list_.reset();
  st.OutText = kListOpenFailedText;
  UseYellow();
  SendLine();
  st.OutText = " Please leave a note for the SYSOP.";
  UseYellow();
  SendLine();
  NewLine();
  st.ListUnavailable = true;
}

// The matched line from `from` on, as SendText shows it. A line too long to hold comes in
// pieces and is sent as one SendText would send it: the colour prefix before the first piece
// alone, and on the local screen the pieces continue one Write, which starts the line on a new
// row only when the whole line does not fit the rest of the row and holds no cursor move.
void Door::ShowMatchedLine(uint64_t from) {
  std::string_view held;
  if (list_->HeldMatch(from, held)) {
    st.OutText.assign(held);
    return SendText();
  }
  const uint64_t length = list_->MatchLength() - from;
  const int col = p_.screen.CursorCol();
  bool new_row = false;
  if (col != 1 && length > static_cast<uint64_t>(ScreenModel::kCols + 1 - col)) {
    bool moves = false;
    list_->ReadMatch(from, [&moves](std::string_view piece) {
      moves = moves || std::any_of(piece.begin(), piece.end(), [](char c) {
                return c >= kFirstCursorMove && c <= kLastCursorMove;
              });
    });
    new_row = !moves;
  }
  bool first = true;
  list_->ReadMatch(from, [&](std::string_view piece) {
    st.OutText.assign(piece);
    if (piece.size() == length) return SendText();
    if (st.CommPort != 0) {
      if (first && !st.ColorPrefix.empty()) port_->SerialSendString(st.ColorPrefix);
      port_->SerialSendString(st.OutText);
    }
    if (first && new_row) {
      p_.screen.Write(st.OutText);
    } else {
      p_.screen.WriteContinued(st.OutText);
    }
    first = false;
  });
}

Door::Step Door::RunSearch() {
  NewLine();
  RestartPage();
  switch (OpenList()) {
    case OpenOutcome::kFatal: return Step::kFatalStartupExit;
    case OpenOutcome::kUnavailable: return Step::kReturnToBoardMenu;
    case OpenOutcome::kOpen: break;
  }
  ++st.SearchCount;

  auto show = [this](const std::string& label, void (Door::*label_color)(),
                     const std::string& value) {
    st.OutText = label;
    (this->*label_color)();
    SendText();
    st.OutText = value;
    UseWhite();
    SendLine();
  };
  NewLine();
  show(" Searching for: ", &Door::UseYellow, st.SearchText);
  NewLine();
  show(" File List from: ", &Door::UseYellow, st.SelectedBoard.BoardName);
  show("          SysOp: ", &Door::UseYellow, st.SelectedBoard.BoardSysop);
  show("          Phone: ", &Door::UseYellow, st.SelectedBoard.BoardPhone);
  show("   Last Updated: ", &Door::UseYellow, st.ListDate);
  NewLine();
  st.OutText = std::string(79, '\xCD');
  UseRed();
  SendLine();
  NewLine();

  // StopListing can only change while a line is shown, so testing it before the first line and
  // after each shown one ends the loop exactly where a test after every line read would: at the
  // next line read, which is dropped.
  const uint64_t column = static_cast<uint64_t>(st.SelectedBoard.BoardColumn);
  for (;;) {
    if (st.StopListing) {
      list_->Stop();
      break;
    }
    if (!list_->NextMatch()) break;
    st.MatchFound = true;
    if (column < list_->MatchLength()) {
      UseCyan();
      ShowMatchedLine(column - 1);
      NewLine();
    }
  }
  list_.reset();
  ClearStopListing();

  NewLine();
  if (st.MatchFound) {
    st.OutText = "  End of search - [SPACE BAR] for menu";
    st.MatchFound = false;
  } else {
    st.OutText = "  No matches found - [SPACE BAR] for menu";
  }
  UseGreen();
  st.EraseCount = static_cast<int16_t>(st.OutText.size() + 1);
  SendText();
  st.AllowedKeys = " ";
  ReadKey();
  EraseChars();
  return Step::kSearchModeMenu;
}

}  // namespace tarnwick
