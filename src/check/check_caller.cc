// The set-up check of the drop file, read into the caller record by the door's own reader.
#include "caller/read_drop_file.h"

#include "caller/drop_file_name.h"

#include "base/caller_texts.h"
#include "base/leading_number.h"
#include "base/port_choice.h"
#include "check/check_parts.h"
#include "dosfs/text_input.h"
#include "fileops/dos_helpers.h"
#include "host/posix_clock.h"
#include "line/cp437_unicode.h"
#include "line/page_length_setting.h"

namespace tarnwick {
namespace {

// A "DOOR.SYS line 19 \"abc\"" for the sysop: the line's number and its own text.
std::string LineText(DropFormat format, int number, const std::string& text) {
  return std::string(DropFormatName(format)) + " line " + std::to_string(number) + " \"" +
         Cp437LogText(text) + "\"";
}

// ReadDropFile leaves PortText as LOCAL or REMOTE and nothing else, so one comparison is enough.
// The speed is left out for a DOOR32.SYS, whose inherited line keeps the speed it has.
std::string Describe(const CallerRecord& caller, bool door32) {
  std::string port = caller.PortText == "LOCAL" ? "local call (COM0:)"
                                                : "remote call on " + caller.PortName +
                                                      (door32 ? "" : " at " + caller.BaudText);
  return port;
}

}  // namespace

// Finds the port without reporting anything or changing context.st: the drop file is read into a
// scratch state. The result is 0 for a local call, and also when the drop file is missing, cannot
// be opened or fails while being read; for a remote call it is ChoosePort's answer.
int16_t PortOfCall(const CheckContext& context, const std::string& given) {
  DoorState scratch;
  // The name must be in the state before ReadDropFile runs, which chooses the format from it.
  scratch.DropFileName = DropFileToRead(given, context.files);
  int fd = -1;
  if (scratch.DropFileName.empty() || context.files.OpenForReading(scratch.DropFileName, fd) != 0) {
    return 0;
  }
  try {
    TextInput in(fd);
    PosixClock clock;
    ReadDropFile(in, clock.Now(), context.reading, scratch);
  } catch (const TextReadError&) {
    return 0;
  }
  return scratch.caller().PortText == "LOCAL" ? 0 : ChoosePort(context.get_env).port;
}

// Goes through the file twice: first to count its lines and keep the few the notes quote, then
// with ReadDropFile to fill the caller record in context.st, which CheckLine looks at later. False
// means the record could not be read; a file that was read gives true even when problems were
// reported about its contents.
bool CheckDropFile(CheckContext& context, const std::string& given) {
  CheckReport& report = context.report;
  DoorState& st = context.st;
  // Stored in the shared state, because both ReadDropFile and CheckDescriptor take the format from
  // this name.
  st.DropFileName = DropFileToRead(given, context.files);
  if (st.DropFileName.empty()) {
    report.Line("drop file: not found");
    const std::string shown = std::string("the door stops with \"") + kDropFileMissingText + "\"";
    // A name given on the command line is the only one looked for, so the message names just that
    // file; without one it lists every name that was tried.
    report.Problem(given.empty()
                       ? "no " + DropFileNames(" or ") + " in the door directory: " + shown +
                             "; the board writes one for each call (name it with --drop-file), "
                             "or copy a sample from share/doc/tarnwick/examples to try the door"
                       : given + " does not exist: " + shown +
                             "; give the path the board writes the drop file to");
    return false;
  }
  const std::string host_path = HostPathOf(context, st.DropFileName);
  int fd = -1;
  // DropFileToRead only asks whether the file is there, so one that exists but cannot be opened is
  // found out here.
  if (context.files.OpenForReading(st.DropFileName, fd) != 0) {
    report.Line("drop file: " + host_path + ", cannot be read");
    report.Problem(host_path +
                   " cannot be read: the call ends with an error; make it a file "
                   "the door's user can read");
    return false;
  }
  const DropFormat format = DropFormatOf(st.DropFileName);
  const DropFieldLines fields = DropFieldLinesOf(format);
  long long lines = 0;
  std::vector<std::string> kept(kDropLines + 1);  // kept[n] is line n, as the door reads it
  try {
    {
      // The inner block ends this reader before the same file is opened again into `fd`.
      TextInput count(fd);
      // The lines the notes below quote are kept whole, as the door reads them; the rest are
      // only counted, so a huge line costs the check nothing.
      for (;;) {
        const long long n = lines + 1;
        // Lines count from 1, so a field line of 0 never matches: a DOOR32.SYS, which has no page
        // length, keeps three lines. The kDropLines bound keeps n inside `kept`.
        const bool quoted = n <= kDropLines && (n == fields.colour || n == fields.security ||
                                                n == fields.minutes || n == fields.page_length);
        // `lines` grows only after a successful read, so at the end of the file it holds the
        // number of the last line there was.
        if (!(quoted ? count.ReadLine(kept[static_cast<size_t>(n)]) : count.SkipLine())) break;
        ++lines;
      }
    }
    if (context.files.OpenForReading(st.DropFileName, fd) != 0) return false;
    TextInput in(fd);
    PosixClock clock;
    ReadDropFile(in, clock.Now(), context.reading, st);
  } catch (const TextReadError&) {
    report.Problem(host_path + " could not be read to its end: the call ends with an error");
    return false;
  }
  const CallerRecord& caller = st.caller();
  report.Line("drop file: " + host_path + ", " + CountText(lines, "line"));
  report.Line("  caller: " + Cp437LogText(caller.CallerName) + " (security " +
              std::to_string(caller.SecurityLevel) + ")" +
              (context.reading.use_alias ? " (--alias: the alias where the file gives one)" : ""));
  report.Line("  port: " + Describe(caller, format == DropFormat::kDoor32) +
              (context.reading.remote && caller.PortText != "LOCAL" ? " (--stdio or --line)" : ""));
  report.Line("  minutes: " + std::to_string(caller.MinutesLeft) + " (authorized until " +
              caller.AuthUntil + ")");
  std::string page = "  page length: " + std::to_string(caller.PageLength);
  if (caller.PageLength == 0) page += " (no page prompt)";
  const char* page_variable = context.get_env ? context.get_env(kPageLengthVariable) : nullptr;
  const PageLengthSetting setting = ParsePageLengthSetting(page_variable);
  // The drop file's number is shown even when the environment overrides it, so that the sysop sees
  // both.
  if (setting.kind != PageLengthSetting::Kind::kDropFile) {
    page += std::string(", ") + kPageLengthVariable + "=" + page_variable + " in force";
  }
  report.Line(page);
  // kDropFile is also the result for an unset variable, so the note needs a text that is not empty
  // and was still not taken.
  if (page_variable && *page_variable && setting.kind == PageLengthSetting::Kind::kDropFile) {
    report.Note(std::string(kPageLengthVariable) + "=" + page_variable +
                " is neither a number of at most 5 digits nor window: the door keeps the drop "
                "file's page length");
  }
  report.Line(std::string("  colour: ") + (caller.AnsiEnabled ? "yes" : "no") + " (" +
              LineText(format, fields.colour, kept[static_cast<size_t>(fields.colour)]) + ": " +
              ColourWordsText(format) + ")");
  // The numbers the door reads as 0 from text that is not one.
  const struct {
    int line;
    const char* what;
    const char* meaning;  // what 0 means to the call
  } numbers[] = {{fields.security, "the security level", ""},
                 {fields.minutes, "the minutes left", ""},
                 {fields.page_length, "the page length", " (no page prompt)"}};
  for (const auto& number : numbers) {
    // Skips a field the format does not have and a line past the end of the file; the note on
    // missing lines below covers the latter.
    if (number.line == 0 || number.line > lines) continue;
    const std::string& text = kept[static_cast<size_t>(number.line)];
    if (BeginsWithNumber(text)) continue;
    report.Note(LineText(format, number.line, text) + " is not a number: the door reads " +
                number.what + " as 0" + number.meaning + "; write a number there");
  }
  if (format == DropFormat::kDoor32 && caller.MinutesLeft <= 0) {
    report.Problem(std::string(DropFormatName(format)) + " line " + std::to_string(fields.minutes) +
                   " leaves " + std::to_string(caller.MinutesLeft) +
                   " minutes: a DOOR32.SYS call ends when its minutes are used up, so the call "
                   "ends at its first prompt with \"" +
                   TimeExpiredText(caller.FirstName) +
                   "\"; the board writes the caller's minutes left there");
  }
  const int used = DropLinesUsed(format);
  // A DOOR.SYS of 20 lines falls short of 21 and so has no page length line. This is a note, not a
  // problem, because ReadDropFile takes missing lines as empty.
  if (lines < used) {
    report.Note(host_path + " has " + CountText(lines, "line") + ", the door reads up to line " +
                std::to_string(used) + ": the missing lines count as empty (no name, 0 minutes, " +
                "no page prompt, no colour)");
  }
  if (caller.CallerName.empty()) report.Note("the drop file gives no caller name");
  return true;
}

}  // namespace tarnwick
