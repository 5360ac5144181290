// The set-up check of each board's list: found as the board menu finds it, opened as the
// search opens it, and read through to the end as the search reads it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/caller_texts.h"

#include "base/dir_record.h"
#include "base/text_rules.h"
#include "check/check_parts.h"
#include "dosfs/dos_wildcard.h"
#include "dosfs/text_input.h"
#include "fileops/dos_helpers.h"
#include "line/cp437_unicode.h"

namespace tarnwick {
namespace {

// A record nothing was written to. CheckBoard sets the whole array to it before the lookup, so a
// first record that still equals it means no entry was found.
const std::string kBlankRecord(kDirRecordWidth, ' ');

std::string Trimmed(const std::string& text) { return std::string(TrimBlanks(text)); }

// Takes either separator, since it is used on BOARDFILE= texts as well as host paths; a name with
// neither comes back whole.
std::string LastComponent(const std::string& name) {
  const size_t slash = name.find_last_of("\\/");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Counts the list's lines with the reader the search uses, keeping none of them (a list may be
// one line of gigabytes); false on a read error.
bool CountLines(int fd, long long& lines) {
  try {
    TextInput in(fd);
    lines = 0;
    while (in.SkipLine()) ++lines;
  } catch (const TextReadError&) {
    return false;
  }
  return true;
}

// Follows the steps of a caller's choice and returns at the first that fails: a BOARDFILE= name, a
// usable list path, a directory entry, an open, and a read to the end. The size, date and line
// count are reported only for a list that passes them all.
void CheckBoard(CheckContext& context, int number, bool list_path_usable) {
  CheckReport& report = context.report;
  const BoardEntry& board = context.st.Boards[number];
  const std::string label = "board " + std::to_string(number);
  report.Line(label + ": " + Cp437LogText(Trimmed(board.BoardName)));
  if (board.BoardFile.empty()) {
    report.Problem(label +
                   " has no BOARDFILE= line: choosing it only shows the board menu "
                   "again; add BOARDFILE=NAME below its BOARDNAME= line");
    return;
  }
  const std::string list_path = context.st.ListPath;
  // The name as the sysop wrote it, shown as its CP437 characters.
  const std::string file_text = Cp437LogText(board.BoardFile);
  // A bad list path would fail every board alike, so it is only mentioned here and not counted as
  // a problem of each board.
  if (!list_path_usable) {
    report.Line("  list " + file_text + ": not looked for (LISTPATH, above)");
    return;
  }
  // The board menu's lookup: the first entry the directory reports for the name.
  DirRecordArray records;
  for (std::string& record : records) record = kBlankRecord;
  // The name is handed over with a closing NUL, as FileHandleOp gets it below; OpenForReading
  // takes the same name without one.
  ListDirectory(context.files, list_path + board.BoardFile + '\0', records);
  // The list's own directory: the list directory, and the directory part of BOARDFILE=.
  const std::string list_dir =
      list_path + board.BoardFile.substr(0, ListDirectoryLength(board.BoardFile));
  // With no list path and no directory in BOARDFILE= the list belongs in the current directory,
  // hence ".". An empty `where` is taken below to mean that the directory is not there.
  const std::string where = HostPathOf(context, list_dir.empty() ? "." : list_dir);
  if (records[0] == kBlankRecord) {
    const std::string shown = std::string("callers who choose it get \"") +
                              kListUnavailableText + "\"";
    // A directory the door may not read or search shows no entry at all.
    if (!where.empty() && access(where.c_str(), R_OK | X_OK) != 0) {
      // The reason is copied at once, because the report calls that follow may change errno.
      const std::string why = std::strerror(errno);
      report.Line("  list " + file_text + ": " + where + " cannot be read (" + why + ")");
      report.Problem(label + "'s list directory " + where + " cannot be read by the door's user (" +
                     why + "): " + shown + "; let that user read and search it (chmod a+rx " +
                     where + ")");
      return;
    }
    const std::string in = where.empty() ? "the directory BOARDFILE= names (it is not there)"
                                         : where;
    report.Line("  list " + file_text + ": not found in " + in);
    report.Problem(label + "'s list " + file_text + " is not in " + in + ": " + shown +
                   "; put the list there or correct BOARDFILE=");
    return;
  }
  const std::string& configured = board.BoardFile;
  // From here on the name built from the entry found is used, not the BOARDFILE= text, which may
  // hold wildcards or differ in case from the file on disk.
  const std::string resolved = FoundListName(configured, records[0]);
  const std::string name = list_path + resolved;
  const std::string host_path = HostPathOf(context, name);
  const std::string shown = "  list " + file_text + " -> " + host_path;

  int16_t handle = 0;
  int16_t error = 0;
  // This open comes first because its error number goes into the text that ends the caller's call;
  // the message quotes that text with the same name and number.
  FileHandleOp(context.files, 0, name + '\0', 0, 0, handle, error);
  if (error != 0) {
    // A 'D' at index 4 of the record marks a directory, so the sysop can be told that cause
    // instead of the general one.
    const bool directory = records[0][4] == 'D';
    report.Line(shown + (directory ? ": a directory" : ": cannot be opened"));
    report.Problem(label + "'s list " + host_path +
                   (directory ? " is a directory"
                              : " cannot be opened (not a plain file the "
                                "door's user may read)") +
                   ": a caller who chooses it ends the call with \"" +
                   ListOpenFatalText(name, error, context.call_port) +
                   "\"; make BOARDFILE= name a readable file");
    return;
  }
  FileHandleOp(context.files, 0, "", 0, 0, handle, error);
  int fd = -1;
  long long lines = 0;
  // The second open gives the descriptor CountLines needs. A failure here is reported apart from
  // the one above, because the caller then gets a different text.
  if (context.files.OpenForReading(name, fd) != 0) {
    report.Line(shown + ": cannot be read");
    report.Problem(label + "'s list " + host_path + " cannot be opened for reading: " +
                   "callers who choose it get \"" + kListOpenFailedText +
                   "\"; make it a readable file");
    return;
  }
  // An open can succeed on a file that fails halfway through, so the list is read to its end
  // before it is reported as good.
  if (!CountLines(fd, lines)) {
    report.Line(shown + ": cannot be read");
    report.Problem(label + "'s list " + host_path +
                   " cannot be read to its end: a search of it ends the call with an error; "
                   "make it a readable file");
    return;
  }
  struct stat info {};
  stat(host_path.c_str(), &info);
  report.Line(shown + ": " + CountText(static_cast<long long>(info.st_size), "byte") + ", " +
              StampText(info.st_mtime) + ", " + CountText(lines, "line"));
  const std::string host_name = LastComponent(host_path);
  const std::string wanted = LastComponent(configured);
  // With wildcards the two names are expected to differ, so they are left out. BOARDFILE=files.lst
  // with FILES.LST on disk gets the note, FILES.* does not.
  if (!HasDosWildcards(wanted) && host_name != wanted) {
    report.Note(label + ": BOARDFILE=" + Cp437LogText(wanted) + " is " + host_name +
                " on disk: the door ignores case, as DOS does, and finds it");
  }
  if (lines == 0) report.Note(label + "'s list is empty: every search finds nothing");
}

}  // namespace

void CheckBoards(CheckContext& context) {
  const DoorState& st = context.st;
  if (st.BoardCount == 0) {
    context.report.Problem(std::string(kConfigFileName) +
                           " names no board: the board menu has nothing to offer; add a "
                           "BOARDNAME= line and a BOARDFILE= line for each list");
    return;
  }
  std::string unused;
  // Worked out once for all boards. An empty ListPath is usable, since BOARDFILE= alone then names
  // the list; otherwise only HostPath's result code counts, and the path it writes to `unused` is
  // ignored.
  const bool list_path_usable =
      !st.ConfigBadFormat &&
      (st.ListPath.empty() || context.files.HostPath(st.ListPath, unused) == 0);
  // Boards are numbered from 1, and CheckBoard uses the same number as its index into Boards.
  for (int number = 1; number <= st.BoardCount; ++number) {
    CheckBoard(context, number, list_path_usable);
  }
}

}  // namespace tarnwick
