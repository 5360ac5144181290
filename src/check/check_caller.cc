// The set-up check of the drop file, read into the caller record by the door's own reader.
#include "caller/read_drop_file.h"

#include "caller/drop_file_name.h"

#include "check/check_parts.h"
#include "dosfs/text_input.h"
#include "fileops/dos_helpers.h"
#include "host/posix_clock.h"
#include "line/cp437_unicode.h"

namespace tarnwick {
namespace {

std::string Describe(const CallerRecord& caller, bool door32) {
  std::string port = caller.PortText == "LOCAL" ? "local call (COM0:)"
                                                : "remote call on " + caller.PortName +
                                                      (door32 ? "" : " at " + caller.BaudText);
  return port;
}

}  // namespace

bool CheckDropFile(CheckContext& context, const std::string& given) {
  CheckReport& report = context.report;
  DoorState& st = context.st;
  st.DropFileName = DropFileToRead(given, context.files);
  if (st.DropFileName.empty()) {
    report.Line("drop file: not found");
    report.Problem(given.empty()
                       ? "no DOOR.SYS, CALLINFO.BBS or DOOR32.SYS in the door directory: the door "
                         "stops with \" Unable to locate DOOR.SYS file.\"; the board writes one "
                         "for each call (name it with --drop-file), or copy a sample from "
                         "share/doc/tarnwick/examples to try the door"
                       : given +
                             " does not exist: the door stops with \" Unable to locate "
                             "DOOR.SYS file.\"; give the path the board writes the drop "
                             "file to");
    return false;
  }
  const std::string host_path = HostPathOf(context, st.DropFileName);
  int fd = -1;
  if (context.files.OpenForReading(st.DropFileName, fd) != 0) {
    report.Line("drop file: " + host_path + ", cannot be read");
    report.Problem(host_path +
                   " cannot be read: the call ends with an error; make it a file "
                   "the door's user can read");
    return false;
  }
  long long lines = 0;
  try {
    {
      TextInput count(fd);
      std::string line;
      while (count.ReadLine(line)) ++lines;
    }
    if (context.files.OpenForReading(st.DropFileName, fd) != 0) return false;
    TextInput in(fd);
    PosixClock clock;
    ReadDropFile(in, clock.Now(), context.reading, st);
  } catch (const TextReadError&) {
    report.Problem(host_path + " could not be read to its end: the call ends with an error");
    return false;
  }
  const DropFormat format = DropFormatOf(st.DropFileName);
  const CallerRecord& caller = st.caller();
  report.Line("drop file: " + host_path + ", " + CountText(lines, "line"));
  report.Line("  caller: " + Cp437LogText(caller.CallerName) + " (security " +
              std::to_string(caller.SecurityLevel) + ")");
  report.Line("  port: " + Describe(caller, format == DropFormat::kDoor32));
  report.Line("  minutes: " + std::to_string(caller.MinutesLeft) + " (authorized until " +
              caller.AuthUntil + ")");
  std::string page = "  page length: " + std::to_string(caller.PageLength);
  if (caller.PageLength == 0) page += " (no page prompt)";
  const char* page_variable = context.get_env ? context.get_env("TARNWICK_PAGE_LENGTH") : nullptr;
  if (page_variable && *page_variable) {
    page += std::string(", TARNWICK_PAGE_LENGTH=") + page_variable + " in force";
  }
  report.Line(page);
  report.Line(std::string("  colour: ") + (caller.AnsiEnabled ? "yes" : "no") + " (" +
              (caller.GraphicsMode.empty() ? "no display mode given" : caller.GraphicsMode) + ")");
  const int used = DropLinesUsed(format);
  if (lines < used) {
    report.Note(host_path + " has " + CountText(lines, "line") + ", the door reads up to line " +
                std::to_string(used) + ": the missing lines count as empty (no name, 0 minutes, " +
                "no page prompt, no colour)");
  }
  if (caller.CallerName.empty()) report.Note("the drop file gives no caller name");
  return true;
}

}  // namespace tarnwick
