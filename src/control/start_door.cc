// The start-up order, the welcome screen and every way out of the program.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/caller_texts.h"
#include "base/door.h"
#include "base/fault.h"
#include "base/local_line.h"
#include "base/text_rules.h"
#include "caller/drop_file_name.h"
#include "caller/read_drop_file.h"
#include "config/read_config.h"
#include "console/status_bar.h"
#include "console/sysop_keys.h"
#include "dosfs/dos_path.h"
#include "dosfs/text_input.h"
#include "fileops/dos_helpers.h"
#include "line/posix_serial_kit.h"
#include "port/caller_port.h"
#include "search/search_ahead.h"

namespace tarnwick {
namespace {

// The notice that follows the version number on the welcome screen.
constexpr const char* kMakerNotice = " - file-list search door for Linux";

// Opens one of the door's own text files. The start-up order has already seen it in the
// directory, so a failure here is a fault (a directory of that name, no read permission).
int OpenOwnFile(DosFiles& files, const std::string& name) {
  int fd = -1;
  int dos_error = files.OpenForReading(name, fd);
  if (dos_error != 0) throw DoorFault{FaultFromDosError(dos_error), files.DescribeFailure(name)};
  return fd;
}

// The current directory, where the door's own files and a drop file without a path are.
std::string CurrentDirectory() {
  std::vector<char> cwd(4096);
  if (getcwd(cwd.data(), cwd.size()) == nullptr) return ".";
  return cwd.data();
}

// A host path for words: a name without a directory is in the current one.
std::string InCurrentDirectory(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return CurrentDirectory() + "/" + name;
}

}  // namespace

Door::Step Door::StartDoor() {
  // The fault trap is Run()'s handler, armed for the whole call.

  if (!FileIsThere(p_.files, kConfigFileName)) {
    st.ConfigMissing = true;
    return Step::kFatalStartupExit;
  }
  {
    TextInput config(OpenOwnFile(p_.files, kConfigFileName));
    ReadConfig(config, st);
  }
  if (st.ConfigBadFormat) return Step::kFatalStartupExit;

  // A file the board named is the only one looked for.
  st.DropFileName = DropFileToRead(options_.drop_file, p_.files);
  if (st.DropFileName.empty()) {
    st.DropFileMissing = true;
    return Step::kFatalStartupExit;
  }
  {
    TextInput drop_file(OpenOwnFile(p_.files, st.DropFileName));
    CallerReading how;
    how.use_alias = options_.use_alias;
    how.remote = options_.remote;
    ReadDropFile(drop_file, p_.clock.Now(), how, st);
  }
  line_failure_ = Door32LineFailure();
  if (!line_failure_.empty()) {
    st.LineUnusable = true;
    return Step::kFatalStartupExit;
  }
  if (DropFormatOf(st.DropFileName) == DropFormat::kDoor32) {
    // A DOOR32.SYS call ends when the minutes the board handed over are used up.
    time_limited_ = true;
    time_limit_end_ = p_.clock.SteadySeconds() + 60.0 * st.caller().MinutesLeft;
  }

  OpenLink();
  if (st.FossilInitFailed) return Step::kFatalStartupExit;

  ShowWelcome();
  RestartPage();
  return Step::kBoardMenu;
}

void Door::OpenLink() {
  if (!port_->Open()) return;
  // The status bar, on the local screen only.
  status_bar_->Draw(sysop_->AuthorizedUntil());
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

std::string Door::Door32LineFailure() {
  if (DropFormatOf(st.DropFileName) != DropFormat::kDoor32) return "";
  if (st.caller().PortText == "LOCAL") return "";
  const char* line = p_.get_env ? p_.get_env(LineVariableName(1).c_str()) : nullptr;
  if (line == nullptr || LineKindOf(line) != LineKind::kDescriptor) return "";
  const int fd = DescriptorLineNumber(line);
  if (fd >= 0 && fcntl(fd, F_GETFD) >= 0) return "";
  // The board gave the door no descriptor: it has the caller on the door's standard input and
  // output, or it waits for the door to connect to it (ENiGMA's socket doors).
  const std::string comm_type = st.caller().PortName == "TCP" ? "2" : "1";
  return InCurrentDirectory(st.DropFileName) + " says comm type " + comm_type + " on descriptor " +
         (fd < 0 ? "-1, no descriptor" : std::to_string(fd) + ", which is not open") +
         ": add --stdio if the caller is on standard input and output, or --line tcp:HOST:PORT "
         "if the board waits for the door to connect";
}

std::string Door::StartupFailureCause() {
  if (st.LineUnusable) return line_failure_;
  if (st.ConfigMissing) return std::string(kConfigFileName) + " not in " + CurrentDirectory();
  if (st.ConfigBadFormat) {
    // The list path as the file gives it, without the separator the reader adds.
    std::string value = st.ListPath;
    if (value.size() > 1 && value.back() == '\\') value.pop_back();
    return "LISTPATH=" + value + " in " + InCurrentDirectory(kConfigFileName) +
           " is not a DOS path such as C:\\LISTS";
  }
  if (st.DropFileMissing) {
    if (!options_.drop_file.empty()) return InCurrentDirectory(options_.drop_file) + " not found";
    return DropFileNames(", ") + " not in " + CurrentDirectory();
  }
  if (st.FossilInitFailed) {
    const std::string device = SerialDevicePath(port_->fossil_port(), p_.get_env);
    return "FOSSIL=Y and port " + std::to_string(port_->fossil_port()) + ": " +
           (device.empty() ? "no device" : device) + " cannot be opened as a line";
  }
  if (st.FileError != 0) {
    return st.ListPath + st.SelectedBoard.BoardFile + " (LISTPATH=" + st.ListPath + " in " +
           CurrentDirectory() + "): error " + std::to_string(st.FileError);
  }
  return "";
}

Door::Step Door::FatalStartupExit() {
  phase_.EnterExit();
  // A list that cannot be opened is met in the middle of the call, not at its start.
  const bool mid_call = st.FileError != 0;
  phase_.RecordEnd(mid_call ? CallEnd::Kind::kListError : CallEnd::Kind::kStartupFailure,
                   mid_call ? st.FileError : 0, StartupFailureCause());
  NewLine();
  std::string message;
  if (st.ConfigMissing) message = kConfigMissingText;
  if (st.ConfigBadFormat) message = kConfigWrongFormatText;
  if (st.DropFileMissing) message = kDropFileMissingText;
  if (st.FossilInitFailed) message = " Unable to initialize FOSSIL port.";
  if (st.LineUnusable) message = kLineUnusableText;
  if (st.FileError != 0) {
    message =
        ListOpenFatalText(st.ListPath + st.SelectedBoard.BoardFile, st.FileError, st.CommPort);
  }
  LocalLine(p_.screen, "");
  LocalLine(p_.screen, message);
  LocalLine(p_.screen, "");
  // The same failure in words for the session record; the cause says what is at fault.
  startup_failure_ = std::string(TrimLeadingBlanks(message));
  return Step::kLeaveDoor;
}

Door::Step Door::CarrierLostExit() {
  phase_.EnterCarrierLostExit();
  // A line lost before the call used it could not be opened; the log's note says why.
  const bool unopened = port_->line_unopened();
  const char* cause = unopened ? "cannot-open" : "hang-up";
  if (!unopened && p_.serial.LossCause() == SerialKit::Loss::kStalled) cause = "stalled";
  phase_.RecordEnd(CallEnd::Kind::kCarrierLost, 0, cause);
  port_->ReleaseLine();
  LocalLine(p_.screen, "");
  LocalLine(p_.screen, kCarrierLostText);
  LocalLine(p_.screen, "");
  return Step::kLeaveDoor;
}

Door::Step Door::ErrorTrap() {
  phase_.EnterExit();
  phase_.RecordEnd(CallEnd::Kind::kFault, fault_code_, fault_cause_);
  LocalLine(p_.screen, "Error type:" + NumberText(fault_code_) + " has occurred.");
  PauseTicks(3);
  return Step::kLeaveDoor;
}

Door::Step Door::LeaveDoor() {
  phase_.EnterExit();
  phase_.RecordEnd(CallEnd::Kind::kNormal);
  RestartPage();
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
  port_->ReleaseLine();
  list_.reset();
  // The whole screen scrolls again; the cursor stays where the output left it.
  int row = p_.screen.CursorRow();
  int col = p_.screen.CursorCol();
  p_.screen.SetWindow(1, ScreenModel::kRows);
  p_.screen.Locate(row, col > ScreenModel::kCols ? ScreenModel::kCols : col);
  p_.screen.SetColor(7, 0);
  if (st.FileError != 0) LocalLine(p_.screen, NumberText(st.FileError));
  p_.console.Refresh(p_.screen);
  return Step::kEnded;
}

}  // namespace tarnwick
