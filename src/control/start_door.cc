// The start-up order, the welcome screen and every way out of the program.

#include "base/door.h"
#include "base/fault.h"
#include "base/text_rules.h"
#include "caller/read_drop_file.h"
#include "config/read_config.h"
#include "dos/dos_path.h"
#include "dos/drop_file_name.h"
#include "dos/text_input.h"
#include "doshelp/dos_helpers.h"
#include "search/list_search.h"

namespace tarnwick {
namespace {

// The notice that follows the version number on the welcome screen.
constexpr const char* kMakerNotice = " - file-list search door for Linux";

bool FileExists(DosFiles& files, const std::string& name) {
  int16_t count = 0;
  CountMatchingFiles(files, name + '\0', count);
  return count != 0;
}

// Opens one of the door's own text files. The start-up order has already seen it in the
// directory, so a failure here is a fault (a directory of that name, no read permission).
int OpenOwnFile(DosFiles& files, const std::string& name) {
  int fd = -1;
  int dos_error = files.OpenForReading(name, fd);
  if (dos_error != 0) throw DoorFault{FaultFromDosError(dos_error)};
  return fd;
}

}  // namespace

Door::Step Door::StartDoor() {
  // The fault trap is Run()'s handler, armed for the whole call.
  st.Boards = BoardTable{};

  if (!FileExists(p_.files, kConfigFileName)) {
    st.ConfigMissing = true;
    return Step::kFatalStartupExit;
  }
  st.BoardCount = 0;
  {
    TextInput config(OpenOwnFile(p_.files, kConfigFileName));
    ReadConfig(config, st);
  }
  if (st.ConfigBadFormat) return Step::kFatalStartupExit;

  if (!options_.drop_file.empty()) {
    // The board named the file; nothing else is looked for.
    st.DropFileName = options_.drop_file;
    if (!FileExists(p_.files, st.DropFileName)) {
      st.DropFileMissing = true;
      return Step::kFatalStartupExit;
    }
  } else {
    st.DropFileName = FindDropFile(p_.files);
    if (st.DropFileName.empty()) {
      st.DropFileMissing = true;
      return Step::kFatalStartupExit;
    }
  }
  {
    TextInput drop_file(OpenOwnFile(p_.files, st.DropFileName));
    ReadDropFile(drop_file, p_.clock.Now(), st);
  }
  if (DropFormatOf(st.DropFileName) == DropFormat::kDoor32) {
    // A DOOR32.SYS call ends when the minutes the board handed over are used up.
    time_limited_ = true;
    time_limit_end_ = p_.clock.SteadySeconds() + 60.0 * st.caller().MinutesLeft;
  }

  OpenLink();
  if (st.FossilInitFailed) {
    st.CommPort = 0;
    return Step::kFatalStartupExit;
  }

  ShowWelcome();
  st.LineCount = 0;
  return Step::kBoardMenu;
}

void Door::ShowWelcome() {
  ClearScreen();
  UseCyan();
  st.OutText = " Welcome, " + st.caller().FirstName + ", to ";
  SendText();
  UseWhite();
  st.OutText = kProgramName;
  SendLine();
  UseCyan();
  st.OutText = std::string(" Version ") + kVersionText + kMakerNotice;
  SendLine();
  NewLine();
  const std::string banner = p_.serial.SerialBanner();
  st.OutText = " ";
  st.OutText += UpToZero(banner);
  UseCyan();
  SendLine();
  NewLine();
}

Door::Step Door::FatalStartupExit() {
  phase_.EnterExit();
  phase_.RecordEnd(CallEnd::Kind::kStartupFailure);
  NewLine();
  std::string message;
  if (st.ConfigMissing) message = " Unable to locate configuration file.";
  if (st.ConfigBadFormat) message = " Configuration file in wrong format.";
  if (st.DropFileMissing) message = " Unable to locate DOOR.SYS file.";
  if (st.FossilInitFailed) message = " Unable to initialize FOSSIL port.";
  if (st.FileError != 0) {
    message = " Unable to open list file " + st.ListPath + st.SelectedBoard.BoardFile + ", error" +
              NumberText(st.FileError) + "on port" + NumberText(st.CommPort);
  }
  LocalLine("");
  LocalLine(message);
  LocalLine("");
  // The same failure in words for the session record.
  std::string reason(TrimLeadingBlanks(message));
  if (st.DropFileMissing) {
    reason += options_.drop_file.empty() ? " (looked for " + DropFileNames(", ") + ")"
                                         : " (" + options_.drop_file + " not found)";
  }
  startup_failure_ = reason;
  return Step::kLeaveDoor;
}

Door::Step Door::CarrierLostExit() {
  phase_.EnterCarrierLostExit();
  phase_.RecordEnd(CallEnd::Kind::kCarrierLost);
  if (st.CommPort > 0) SerialClose();
  st.CommPort = 0;
  LocalLine("");
  LocalLine(" Carrier lost ... returning to main menu.");
  LocalLine("");
  return Step::kLeaveDoor;
}

Door::Step Door::ErrorTrap() {
  phase_.EnterExit();
  phase_.RecordEnd(CallEnd::Kind::kFault, fault_code_);
  LocalLine("Error type:" + NumberText(fault_code_) + " has occurred.");
  PauseTicks(3);
  return Step::kLeaveDoor;
}

Door::Step Door::LeaveDoor() {
  phase_.EnterExit();
  phase_.RecordEnd(CallEnd::Kind::kNormal);
  st.LineCount = 0;
  NewLine();
  // Nothing of the closing lines has been shown before this line end, so a carrier lost up to
  // here may still start CarrierLostExit (which ends here again); from now on LeaveDoor runs to
  // its end, or its closing lines would be shown twice.
  phase_.EnterLeaving();
  UseGreen();
  st.OutText = "  Returning to main menu.";
  SendLine();
  NewLine();
  if (st.CommPort != 0) PauseTicks(2);
  if (st.CommPort > 0) SerialClose();
  st.CommPort = 0;
  list_.reset();
  // The whole screen scrolls again; the cursor stays where the output left it.
  int row = p_.screen.CursorRow();
  int col = p_.screen.CursorCol();
  p_.screen.SetWindow(1, ScreenModel::kRows);
  p_.screen.Locate(row, col > ScreenModel::kCols ? ScreenModel::kCols : col);
  p_.screen.SetColor(7, 0);
  if (st.FileError != 0) LocalLine(NumberText(st.FileError));
  p_.console.Refresh(p_.screen);
  return Step::kEnded;
}

}  // namespace tarnwick
