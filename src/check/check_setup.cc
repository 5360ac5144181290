// The set-up check: the configuration, and the order the parts are checked in.
#include "check/check_setup.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "base/caller_texts.h"
#include "base/fault.h"
#include "base/text_rules.h"
#include "check/check_parts.h"
#include "config/read_config.h"
#include "dosfs/ascii_case.h"
#include "dosfs/text_input.h"
#include "fileops/dos_helpers.h"
#include "line/cp437_unicode.h"
#include "log/session_log.h"

namespace tarnwick {
namespace {

// Falls back to "." when getcwd fails, for example on a path that does not fit in 4096 bytes with
// its terminator, so every message still has a directory to show.
std::string CurrentDirectory() {
  char path[4096];
  return getcwd(path, sizeof path) ? path : ".";
}

bool IsKeyCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A line the door passed over that a sysop most likely meant as a key: letters, then "=" (a
// comment, a blank line or free text is left alone).
bool LooksLikeKey(std::string_view line) {
  // Only the text before the first "=" is judged, so a value may hold anything, a further "="
  // included. A line that starts with "=" has no name and is left alone.
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos || equals == 0) return false;
  const std::string_view name = line.substr(0, equals);
  size_t first = name.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  // Leading blanks are skipped, but no other character except a letter may stand before the "=". "
  // BbsName=X" therefore counts as a key, while "; note=1" and "BOARD NAME=X" do not, the first
  // for its ";" and the second for the space inside the name.
  for (size_t i = first; i < name.size(); ++i) {
    if (!IsKeyCharacter(name[i])) return false;
  }
  return true;
}

// What a sysop would write for a key, when its line is too short to be read.
std::string ExampleOf(std::string_view key) {
  static constexpr std::pair<std::string_view, const char*> kExamples[] = {
      {"BBSNAME=", "the board's name, as BBSNAME=Harbour Light"},
      {"CTSCHECK=", "CTSCHECK=YES or CTSCHECK=NO"},
      {"FOSSIL=", "FOSSIL=Y or FOSSIL=N"},
      {"LISTPATH=", "the drive and directory of the lists, as LISTPATH=C:\\LISTS"},
      {"BOARDNAME=", "a name of at least 3 characters, as BOARDNAME=Utilities"},
      {"BOARDFILE=", "the list's file name, as BOARDFILE=FILES.BBS"},
      {"BOARDSYSOP=", "a name of at least 3 characters, as BOARDSYSOP=Ann"},
      {"BOARDPHONE=", "a number of at least 3 characters, as BOARDPHONE=555-0101"},
      {"BOARDCOLUMN=", "the column file names start in, as BOARDCOLUMN=1"},
  };
  // The keys are compared whole, with their "=" and in upper case, so the caller has to pass the
  // key in that form. One without a row falls through to the key followed by VALUE.
  for (const auto& [name, example] : kExamples) {
    if (name == key) return example;
  }
  return std::string(key) + "VALUE";
}

std::string DosErrorText(int dos_error) {
  switch (dos_error) {
    case kDosFileNotFound: return "not found";
    case kDosPathNotFound: return "a directory on the way is missing";
    case kDosAccessDenied: return "access denied (a directory, or no read permission)";
    default: return "DOS error " + std::to_string(dos_error);
  }
}

// Where a LISTPATH= value would be on this machine, for a message about a missing one.
std::string ExpectedHostPath(const CheckContext& context, const std::string& dos_path) {
  // Works on the text of the path, because the directory it describes could not be found. With
  // drive C on "/", "C:\LISTS\UTIL\" loses its first three characters and its last backslash,
  // becomes "LISTS/UTIL" and ends as "/LISTS/UTIL". An empty path is taken to be on drive C.
  const char drive = dos_path.empty() ? 'C' : AsciiUpper(dos_path[0]);
  std::string host = DriveDirectory(drive, context.get_env);
  std::string rest = dos_path.size() > 3 ? dos_path.substr(3) : "";
  if (!rest.empty() && rest.back() == '\\') rest.pop_back();
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  // A drive directory of "/" already ends in a slash, and a second one must not be added.
  if (host.empty() || host.back() != '/') host += '/';
  return host + rest;
}

// Reads the ConfigBadFormat and ListPath that ReadConfig left in the shared DoorState, so it has
// to run after the configuration is read. It reports through the context and returns nothing: a
// bad path shows up only in the report's problem count.
void CheckListPath(CheckContext& context) {
  CheckReport& report = context.report;
  DoorState& st = context.st;
  // This test and the one for an empty path come first because everything below takes the first
  // character of ListPath as the drive letter.
  if (st.ConfigBadFormat) {
    report.Problem("LISTPATH=" + st.ListPath +
                   " does not start with a drive (a LISTPATH= line must read like "
                   "LISTPATH=C:\\LISTS): the door stops with \"" +
                   kConfigWrongFormatText + "\"; write the drive and the directory of the lists");
    return;
  }
  if (st.ListPath.empty()) {
    report.Line("LISTPATH: none given: the lists are looked for in the door directory");
    return;
  }
  const char drive = AsciiUpper(st.ListPath[0]);
  const std::string variable = DriveVariableName(drive);
  // get_env may be an empty std::function, and calling one throws, hence the test. A variable that
  // is set but empty is described as the default, the same as one that is not set.
  const char* mapped = context.get_env ? context.get_env(variable.c_str()) : nullptr;
  const std::string drive_text = std::string(1, drive) + ": is " +
                                 DriveDirectory(drive, context.get_env) +
                                 (mapped && *mapped ? " (" + variable + ")" : " (the default)");
  std::string host_path;
  // HostPath is asked directly for the error code, which HostPathOf hides behind an empty string.
  // The path itself is then taken from HostPathOf, which gives it from the root.
  const int error = context.files.HostPath(st.ListPath, host_path);
  host_path = HostPathOf(context, st.ListPath);
  if (error != 0) {
    report.Line("LISTPATH: " + st.ListPath + " -> no directory (" + drive_text + ")");
    const bool missing = error == kDosPathNotFound || error == kDosFileNotFound;
    report.Problem("LISTPATH=" + st.ListPath + " names no directory here (" +
                   ExpectedHostPath(context, st.ListPath) + ": " +
                   (missing ? std::string("not there") : DosErrorText(error)) + "; " + drive_text +
                   "): create the directory, correct LISTPATH=, or map the drive with " + variable +
                   "=DIR or --drive " + std::string(1, drive) + "=DIR (callers who choose a "
                   "board get \"" + kListUnavailableText + "\")");
    return;
  }
  report.Line("LISTPATH: " + st.ListPath + " -> " + host_path + " (" + drive_text + ")");
}

}  // namespace

// Paths that are not absolute are completed with the current directory, so the answer depends on
// where the process stands when it is called. In /srv/bbs, "." gives "/srv/bbs" and "./LISTS"
// gives "/srv/bbs/LISTS". A lookup that fails gives "", which callers have to expect.
std::string HostPathOf(const CheckContext& context, const std::string& name) {
  std::string host_path;
  if (context.files.HostPath(name, host_path) != 0) return "";
  if (!host_path.empty() && host_path[0] == '/') return host_path;
  if (host_path == ".") return CurrentDirectory();
  if (host_path.rfind("./", 0) == 0) host_path.erase(0, 2);
  return CurrentDirectory() + "/" + host_path;
}

// The struct is zeroed first so that strftime has defined fields to read even if localtime_r
// fails. A stamp with a four-digit year takes 16 characters, well within the buffer.
std::string StampText(time_t when) {
  struct tm local {};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

std::string CountText(long long count, const char* word) {
  // Only a count of exactly 1 goes without the "s", so zero reads "0 notes". The word must be one
  // whose plural is formed that way.
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// The result says whether the reading succeeded, not whether the set-up is good: a wrong LISTPATH
// adds a problem and still gives true, so the boards are checked as well. On false the DoorState
// must not be used for the board check, as it may be unfilled or half filled.
bool CheckConfig(CheckContext& context) {
  CheckReport& report = context.report;
  if (!FileIsThere(context.files, kConfigFileName)) {
    report.Line(std::string(kConfigFileName) + ": not found");
    report.Problem(std::string("no ") + kConfigFileName + " in " + CurrentDirectory() +
                   ": the door stops with \"" + kConfigMissingText +
                   "\"; put the configuration there (a sample is in share/doc/tarnwick/examples), "
                   "or name the door directory with --dir");
    return false;
  }
  const std::string host_path = HostPathOf(context, kConfigFileName);
  int fd = -1;
  const int error = context.files.OpenForReading(kConfigFileName, fd);
  if (error != 0) {
    report.Line(std::string(kConfigFileName) + ": " + host_path + ", cannot be read");
    report.Problem(host_path + " cannot be read (" + DosErrorText(error) +
                   "): the call ends with an error; make it a file the door's user can read");
    return false;
  }
  // Passed-over lines are collected during the reading and turned into notes afterwards, so that
  // they come below the summary line. If the reading fails they are dropped with it.
  std::vector<std::pair<int, std::string>> passed_over;
  int lines = 0;
  bool cut_short = false;
  try {
    TextInput in(fd);
    context.st.BoardCount = 0;
    // The callback keeps the number of the last line it was given. That number serves as the line
    // count in the summary and, when the reading was cut short, as the place where it stopped.
    ReadConfig(in, context.st, [&](int number, const std::string& line, ConfigLineUse use) {
      lines = number;
      if (use == ConfigLineUse::kEndsReading) cut_short = true;
      if (use == ConfigLineUse::kIgnored && LooksLikeKey(line)) {
        passed_over.emplace_back(number, line);
      }
    });
  } catch (const TextReadError&) {
    report.Problem(host_path + " could not be read to its end: the call ends with an error");
    return false;
  }
  report.Line(std::string(kConfigFileName) + ": " + host_path + ", " + CountText(lines, "line") +
              ", " + CountText(context.st.BoardCount, "board"));
  if (!context.st.BbsName.empty()) report.Line("BBSNAME: " + Cp437LogText(context.st.BbsName));
  for (const auto& [number, line] : passed_over) {
    const std::string where =
        std::string(kConfigFileName) + " line " + std::to_string(number) + ": \"" + Cp437LogText(line) + "\"";
    ShortKeyLine short_key;
    if (IsShortKeyLine(line, short_key)) {
      // The minimum length covers the whole line and the key includes its "=", so the difference
      // is what the value needs. For BOARDNAME=, 10 characters long, a minimum of 13 leaves 13 -
      // 10 = 3.
      const size_t value_length = short_key.min_length - short_key.key.size();
      report.Note(where + " is too short: the door reads a " + std::string(short_key.key) +
                  " line only when it has at least " + CountText(value_length, "character") +
                  " after the =, and ignores this one; write " + ExampleOf(short_key.key));
      continue;
    }
    report.Note(where +
                " is not a key the door reads (keys start in column 1, most in upper case, "
                "and need a value): the line is ignored");
  }
  if (cut_short) {
    report.Note(std::string(kConfigFileName) + ": a 19th BOARDNAME= line at line " +
                std::to_string(lines) + " ends the reading: the door has room for 18 boards");
  }
  // Comes last because it needs the finished DoorState. Its findings do not change the result
  // below.
  CheckListPath(context);
  return true;
}

namespace {

// The --log file, which the call opens before anything else: one it cannot open ends the call.
void CheckLogFile(CheckContext& context, const std::string& path) {
  // Without a --log file there is nothing to check, and the report gets no line about it.
  if (path.empty()) return;
  const int error = SessionLogFileError(path);
  if (error == 0) {
    context.report.Line("log: " + path + ", can be opened for appending");
    return;
  }
  context.report.Line("log: " + path + ", cannot be opened for appending (" + std::strerror(error) +
                      ")");
  context.report.Problem(
      "the call cannot open its --log file: it stops at once with exit status "
      "2 and \"tarnwick: " +
      LogFileOpenFailureText(path, error) +
      "\"; let the door's user write the file (or create files in its "
      "directory), or name another with --log");
}

}  // namespace

// Every part writes through one report into the caller's string as it goes, so the lines stand in
// the order of the calls here, and those already written survive a failure later on. The context
// holds references to the report and the file services, which must therefore outlive it.
int CheckSetUp(const CheckRequest& request, std::string& out) {
  CheckReport report(out);
  PosixDosFiles files(request.get_env);
  CheckContext context{report, files, request.get_env, request.reading, DoorState{}};
  report.Line("Tarnwick " + std::string(kVersionText) + " set-up check in " + CurrentDirectory());
  CheckLogFile(context, request.log_file);
  try {
    // Has to come before the board check, which works with the port the call would have open while
    // it searches. The drop file is looked at here in silence and reported on further down.
    context.call_port = PortOfCall(context, request.drop_file);
    // The boards come from the configuration, so they are skipped when it could not be read. The
    // drop file and the line are checked in either case, so that one run shows as many mistakes as
    // it can.
    if (CheckConfig(context)) CheckBoards(context);
    const bool drop_file_read = CheckDropFile(context, request.drop_file);
    CheckLine(context, drop_file_read);
  } catch (const std::bad_alloc&) {
    // What the check holds is bounded by what a call would use; a set-up that still needs more
    // memory than there is would end a call the same way.
    report.Problem(
        "the check ran out of memory before it was done: a call would end with \"Error type:" +
        NumberText(kFaultOutOfMemory) +
        " has occurred.\"; give the door more memory (ulimit -v), or look for a huge "
        "line in TARNWICK.CFG or the drop file");
  }
  // Only problems decide the exit status. A run with three notes and no problem is ready, ends in
  // "(3 notes)" and returns 0.
  if (report.problems() == 0) {
    report.Line("ready: a caller can use the door as set up (" + CountText(report.notes(), "note") +
                ")");
    return 0;
  }
  report.Line("not ready: " + CountText(report.problems(), "problem") + " to put right (" +
              CountText(report.notes(), "note") + ")");
  return 1;
}

}  // namespace tarnwick
