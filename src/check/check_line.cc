// The set-up check of the caller's line: which port the call would use and what stands for it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/caller_texts.h"
#include "base/port_choice.h"
#include "caller/drop_file_name.h"
#include "line/caller_charset.h"
#include "check/check_parts.h"
#include "check/line_holder.h"
#include "line/posix_serial_kit.h"

namespace tarnwick {
namespace {

// An unset variable, one set to nothing and a context without get_env all come out as "".
std::string EnvText(const CheckContext& context, const char* name) {
  const char* value = context.get_env ? context.get_env(name) : nullptr;
  return value ? value : "";
}

// Words that fit after "is" in a report. A block device has no case of its own and ends as "not a
// line".
const char* KindOf(mode_t mode) {
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  return "not a line";
}

// A device named by its path: there, a line, and free to open now, or who holds it.
void CheckDevice(CheckContext& context, const std::string& port_name, const std::string& label,
                 const std::string& path, bool used) {
  CheckReport& report = context.report;
  // Each failure below ends here after its own report line. Only a line the call would use makes a
  // problem of it; for a line shown as information the text is dropped, so an idle port cannot
  // fail the check.
  auto problem = [&](const std::string& text) {
    if (used) {
      // The serial kit finds the line lost as it opens it.
      report.Problem(text + " (the call ends at once with \"" + kCarrierLostText + "\")");
    } else {
      report.Line("  (not used by this call)");
    }
  };
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    // Saved before the report is written, since those calls may change errno, and the choice of
    // words below still needs it.
    const int error = errno;
    report.Line(label + ": " + std::strerror(error));
    problem(port_name + "'s device " + path + " " +
            (error == ENOENT ? "does not exist"
                             : "cannot be "
                               "looked at") +
            ": the call would have no carrier; name the caller's line with --line DEVICE (or "
            "TARNWICK_COM1)");
    return;
  }
  // Tested by path before any open, so a regular file, pipe or socket that stands at the path is
  // never opened by the check.
  if (!S_ISCHR(info.st_mode)) {
    report.Line(label + ": " + KindOf(info.st_mode) + ", not a line");
    problem(path + " is " + KindOf(info.st_mode) +
            ", not a serial line: name the caller's line with --line DEVICE");
    return;
  }
  // Asked before the open, so that a line found to be held is not touched while another call may
  // be running on it. This lookup can also name the holder, which the flock test further down
  // cannot.
  const std::vector<FileHolder> locked = LockHolders(path);
  if (!locked.empty()) {
    report.Line(label + ": held by " + HoldersText(locked));
    problem(path + " is held by " + HoldersText(locked) +
            ": another door (or program) has the line; give each node its own line, or end "
            "the other");
    return;
  }
  // Opened without becoming the controlling terminal and without waiting for carrier, and
  // closed at once; nothing is set on the line.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    std::string why = std::strerror(error);
    // EBUSY is the error that another process's use of the line explains, so the processes that
    // have it open are looked up for this one alone. When none is found, the system's own words
    // stand.
    if (error == EBUSY) {
      const std::vector<FileHolder> users = OpenHolders(path);
      if (!users.empty()) why += ", open in " + HoldersText(users);
    }
    report.Line(label + ": cannot be opened now (" + why + ")");
    problem(path + " cannot be opened now (" + why + ")" +
            (error == EACCES ? ": let the door's user read and write it (the dialout group)"
                             : ": free the line, or name another with --line DEVICE"));
    return;
  }
  // Both questions need the open descriptor, so they come before close(). LOCK_NB makes flock
  // answer at once instead of waiting for the holder, and a lock it does obtain is dropped again
  // by the close, so the check leaves nothing locked.
  const bool busy = flock(fd, LOCK_EX | LOCK_NB) != 0;
  const bool terminal = isatty(fd) != 0;
  close(fd);
  if (busy) {
    report.Line(label + ": locked by another process");
    problem(path + " is locked by another process: give each node its own line");
    return;
  }
  report.Line(label + ": " + (terminal ? "a terminal line" : "a character device") +
              ", can be opened now");
}

// Checks a line the board hands over as an open descriptor. A line that names none is a problem
// when the call uses it, but one that is merely closed now gets a note, since the board opens it
// only for the call.
void CheckDescriptor(CheckContext& context, const std::string& label, const std::string& line,
                     bool used) {
  CheckReport& report = context.report;
  const int fd = DescriptorLineNumber(line);
  if (fd < 0) {
    report.Line(label + ": no descriptor");
    if (used) {
      // The format comes from the name CheckDropFile stored. The text the call stops with is
      // quoted only for a DOOR32.SYS; for other formats the advice stands alone.
      const bool door32 = DropFormatOf(context.st.DropFileName) == DropFormat::kDoor32;
      report.Problem("port 1 is " + line +
                     ", which names no descriptor (a DOOR32.SYS whose board hands none writes "
                     "-1)" +
                     (door32 ? std::string(": the call stops with \"") + kLineUnusableText + "\""
                             : std::string()) +
                     ": add --stdio when the board runs the door on standard input and "
                     "output, or --line tcp:HOST:PORT or --line DEVICE");
    }
    return;
  }
  struct stat info {};
  // fstat fails for a number this process does not have open and changes nothing on one it has, so
  // the check neither reads from an inherited line nor closes it.
  if (fstat(fd, &info) != 0) {
    report.Line(label + ": descriptor " + std::to_string(fd) + ", not open now");
    if (used) {
      report.Note("descriptor " + std::to_string(fd) +
                  " is not open now: the board opens it for each call and hands it to the door");
    }
    return;
  }
  report.Line(label + ": descriptor " + std::to_string(fd) + ", open now (" + KindOf(info.st_mode) +
              ")");
}

// Reports one port's line, choosing the test by the kind of line the setting names. `used` tells
// whether this call would open the line: when false, the same facts are shown but nothing is
// counted as a problem.
void CheckPortLine(CheckContext& context, int16_t port, bool used) {
  const std::string variable = LineVariableName(port);
  const std::string setting = EnvText(context, variable.c_str());
  const std::string line = SerialDevicePath(port, context.get_env);
  // The variable is mentioned only when it is unset or empty, which tells the sysop that the path
  // shown does not come from it. With no path either, "(none)" stands in its place.
  const std::string label = "port " + std::to_string(port) + "'s line " +
                            (line.empty() ? "(none)" : line) +
                            (setting.empty() ? " (" + variable + " unset)" : "");
  CheckReport& report = context.report;
  switch (LineKindOf(line)) {
    case LineKind::kNone:
      report.Line(label + ": names no device");
      if (used) {
        report.Problem("port " + std::to_string(port) +
                       " names no device: the call would have no carrier; set " + variable +
                       " (or --line for port 1)");
      }
      return;
    case LineKind::kStdio:
      report.Line(label + ": the door's standard input and output, as the board starts it");
      return;
    case LineKind::kDescriptor: CheckDescriptor(context, label, line, used); return;
    // Only described, with no connection tried: tcp:HOST:PORT is shown as HOST:PORT.
    case LineKind::kTcp:
      report.Line(label + ": a connection the door makes to " +
                  line.substr(std::string_view(kTcpLinePrefix).size()) + " when the call starts");
      return;
    case LineKind::kDevice:
      CheckDevice(context, "port " + std::to_string(port), label, line, used);
      return;
  }
}

// The caller's character set, read by the door's own rule; a word the rule does not take leaves
// the door's own, cp437.
void CheckCharset(CheckContext& context) {
  const char* named = context.get_env ? context.get_env(kCharsetVariable) : nullptr;
  const CharsetSetting setting = ReadCharsetSetting(named);
  context.report.Line(std::string("the caller's character set: ") +
                      CallerCharsetName(setting.charset) +
                      (setting.taken ? std::string(" (") + kCharsetVariable + ")" : ""));
  // An unset or empty variable is no mistake and passes without a note; only a word that was given
  // and not taken gets one.
  if (named != nullptr && *named != '\0' && !setting.taken) {
    context.report.Note(std::string(kCharsetVariable) + "=" + named +
                        " is not cp437, utf8 (or utf-8) or auto: the door sends cp437");
  }
}

}  // namespace

// Must run after CheckDropFile, whose caller record decides between a local and a remote call.
// With `drop_file_read` false the record is not looked at, and port 1 is shown as information
// only, as for a local call.
void CheckLine(CheckContext& context, bool drop_file_read) {
  CheckReport& report = context.report;
  const bool remote = drop_file_read && context.st.caller().PortText != "LOCAL";
  const PortChoice choice = ChoosePort(context.get_env);
  if (!drop_file_read || !remote) {
    // The line is shown for the sysop's information; a local call opens none.
    CheckPortLine(context, 1, false);
    if (drop_file_read) report.Line("  (a local call: no line is opened)");
    return;
  }
  // Both conditions are needed: a missing port id matters only when no port was chosen another
  // way, such as by --line. With a port at hand the check goes on below.
  if (choice.port_id_missing && choice.port == 0) {
    CheckPortLine(context, 1, false);
    report.Problem(std::string("the drop file is for a remote call but ") + kPortIdVariable +
                   " is not set, so no line is opened (the console shows \"" +
                   MissingVariableText(kPortIdVariable) +
                   "\"): the board must set WCPORTID=1 and WCIRQID=4 for the door (check with "
                   "them set), or use --stdio or --line");
    return;
  }
  // Reached only for a remote call with a port; the returns above leave the character set out of
  // the report.
  CheckCharset(context);
  // A note and not a problem, because the call goes on without this variable.
  if (choice.irq_id_missing) {
    report.Note(std::string(kIrqIdVariable) + " is not set: the door says \"" +
                MissingVariableText(kIrqIdVariable) + "\" on the local screen and goes on");
  }
  // Shows port 1 as information when the call uses another port. When the call is on port 1 the
  // next line reports it, so it is not listed twice.
  if (choice.port != 1) CheckPortLine(context, 1, false);
  CheckPortLine(context, choice.port, true);
}

}  // namespace tarnwick
