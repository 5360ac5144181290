// The session record, produced for real: every way a call ends and its cause, each record line
// checked field by field, and the log file's mode whatever the umask.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "e2e/board_process.h"
#include "e2e/child_process.h"
#include "e2e/door_process.h"
#include "e2e/input_wait_probe.h"
#include "fakes/door_files.h"
#include "fakes/temp_dir.h"

namespace tarnwick {
namespace {

const std::string kSourceDir = TARNWICK_SOURCE_DIR;
// Checks the shape alone: 2024-01-05T07:08:09Z passes, and so would a month of 99.
const char kTimestamp[] = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ";

std::string RegexQuoted(const std::string& text) {
  static const std::regex special("[.^$|()\\[\\]{}*+?\\\\]");
  // `$&` stands for the matched character and the backslash before it is literal, so a directory
  // /tmp/a.b becomes /tmp/a\.b and its dot matches a dot and nothing else.
  return std::regex_replace(text, special, "\\$&");
}

// A door directory (the demo's configuration and two of its lists; drive C: is the directory)
// and a node directory for the drop file.
void MakeDoorDirectory(const TempDir& dir) {
  dir.MakeDir("door");
  dir.MakeDir("door/LISTS");
  dir.MakeDir("node");
  dir.MakeFile("door/TARNWICK.CFG", ReadFile(kSourceDir + "/demo/TARNWICK.CFG"));
  // Board 1 of the demo's configuration reads UTILS.BBS; the list-error case swaps that copy for a
  // FIFO.
  for (const char* list : {"UTILS.BBS", "FILES02.BBS"}) {
    dir.MakeFile(std::string("door/LISTS/") + list, ReadFile(kSourceDir + "/demo/lists/" + list));
  }
}

std::string DoorSysFor(const std::string& port) {
  DoorSysLines d;
  d.port = port;
  d.caller = "Ann Smith";
  // Page length 0 keeps a listing from stopping at a page prompt, which the stalled-output case
  // depends on.
  d.page_length = "0";
  return DoorSys(d);
}

// One call with the caller's socket on the door's standard input and output, as a stdio door.
struct Call {
  // Starts the door at once, so the files it reads must be in place before a Call is made. The
  // case's own arguments follow the common ones.
  Call(const TempDir& dir, std::vector<std::string> args, std::vector<std::string> env = {})
      : dir_(dir) {
    int fds[2];
    EXPECT_TRUE(SocketPair(fds));
    caller = std::make_unique<CallerEnd>(fds[0]);
    // The identity of the door's end of the socket pair is taken while the test still has that
    // descriptor open; Answer() needs it after the close below.
    line = FileIdOfDescriptor(fds[1]);
    BoardProcess::Options options;
    options.args = {"--dir",     dir.Host("door"), "--drive", "C=" + dir.Host("door"),
                    "--console", "none",           "--log",   dir.Host("door.log")};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env = std::move(env);
    options.dir = dir.path();
    options.stderr_path = dir.Host("stderr.txt");
    options.connection = fds[1];
    door = std::make_unique<BoardProcess>(options);
    // The door has its own copy by now. Were this one left open, the caller's end would see no end
    // of stream when the door exits, and a wait for the line to close would run out.
    close(fds[1]);
  }
  // Sends keys after both the prompt has arrived and the door is blocked reading the line, because
  // keys that come too early may be discarded. A failed ASSERT returns from this method alone; the
  // case's later steps still run.
  void Answer(const std::string& prompt, const std::string& keys) {
    ASSERT_TRUE(caller->WaitFor(prompt, 15));
    ASSERT_TRUE(WaitUntilWaitingToRead(door->pid(), line, 15));
    // Marked before the keys go out, so the reply to them lies after the mark. The same " Your
    // choice: " ends two different menus, and an old one must not satisfy the next wait.
    caller->Mark();
    caller->Send(keys);
  }
  // The one record the call left, without its line end.
  std::string Record() {
    // The exit comes first, so the log is complete when it is read. The status is 0 for start-up
    // failures and lost carriers too.
    EXPECT_EQ(door->WaitExit(20), 0);
    std::string log = ReadFile(dir_.Host("door.log"));
    const size_t at = log.rfind(" call caller=");
    // With no record the whole log is returned: it cannot match in ExpectRecord(), and the failure
    // then prints it.
    if (at == std::string::npos) return log;
    // Goes back from the match to the line feed before it, or to the start of the log when the
    // record is its first line.
    const size_t start = log.rfind('\n', at);
    log = log.substr(start == std::string::npos ? 0 : start + 1);
    return log.substr(0, log.find('\n'));
  }

  // A reference, so the TempDir must outlive the Call; the tests declare it first.
  const TempDir& dir_;
  std::unique_ptr<CallerEnd> caller;
  std::unique_ptr<BoardProcess> door;
  FileId line;
};

// How the call ended after `length`: the record's fields from `caller=` on, before `length=`.
void ExpectRecord(const std::string& record, const std::string& fields) {
  // regex_match must cover the whole line, so an extra or missing field fails. `fields` is itself
  // a pattern and needs its dots and brackets escaped. A call of 0:00:07 passes, one of 0:01:02
  // does not.
  EXPECT_TRUE(std::regex_match(
      record, std::regex(std::string(kTimestamp) + " node=- pid=\\d+ call caller=" + fields +
                         " length=0:00:\\d\\d")))
      << record << "\n  want: caller=" << fields;
}

// Each row prepares the files, plays the caller's part and gives the fields its record must hold.
// The rows run one after another, each with a directory and a door of its own.
TEST(RecordE2E, EachEndOfACallAndItsCause) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::function<void(const TempDir&)> setup;
    std::function<void(Call&)> run;
    // The record doubles a backslash inside a quoted value: C:\LISTS is written C:\\LISTS, which
    // the pattern matches with a group repeated twice.
    std::string want;  // a regular expression for the fields
  };
  // Returns as soon as the keys are sent, so a case that acts at the search menu must first wait
  // for the prompt again.
  const auto to_menu = [](Call& call) { call.Answer(" Your choice: ", "1\r"); };
  const Case cases[] = {
      {"normal",
       {"--stdio", "node/DOOR.SYS"},
       {},
       [](const TempDir& d) { d.MakeFile("node/DOOR.SYS", DoorSysFor("COM1:")); },
       [](Call& call) {
         // The full round: board 1, one file-name search, back to the search menu, back to the
         // board menu, and out with 0. That single search is what searches=1 counts.
         call.Answer(" Your choice: ", "1\r");
         call.Answer(" Your choice: ", "f");
         call.Answer(" enter the PARTIAL FILENAME to search for: ", "zaparc21.zip\r");
         call.Answer("End of search - [SPACE BAR] for menu", " ");
         call.Answer(" Your choice: ", "m");
         call.Answer(" Your choice: ", "0\r");
       },
       "\"Ann Smith\" ended=normal searches=1 charset=cp437"},
      // The character set the line used is the record's.
      {"normal, in UTF-8",
       {"--stdio", "--charset", "utf8", "node/DOOR.SYS"},
       {},
       [](const TempDir& d) { d.MakeFile("node/DOOR.SYS", DoorSysFor("COM1:")); },
       [](Call& call) { call.Answer(" Your choice: ", "0\r"); },
       "\"Ann Smith\" ended=normal searches=0 charset=utf8"},
      {"the caller hangs up",
       {"--stdio", "node/DOOR.SYS"},
       {},
       [](const TempDir& d) { d.MakeFile("node/DOOR.SYS", DoorSysFor("COM1:")); },
       [&to_menu](Call& call) {
         to_menu(call);
         // Waits for the search menu, so that the line drops at a prompt and not while the menu is
         // still being sent.
         ASSERT_TRUE(call.caller->WaitFor(" Your choice: ", 15));
         call.caller->Close();
       },
       "\"Ann Smith\" ended=carrier-lost cause=hang-up searches=0 charset=cp437"},
      {"the board's SIGHUP",
       {"--stdio", "node/DOOR.SYS"},
       {},
       [](const TempDir& d) { d.MakeFile("node/DOOR.SYS", DoorSysFor("COM1:")); },
       [&to_menu](Call& call) {
         to_menu(call);
         ASSERT_TRUE(call.caller->WaitFor(" Your choice: ", 15));
         // The caller's socket stays open here, so the signal is the one thing that can end the
         // call, and the record must name it instead of a hang-up.
         kill(call.door->pid(), SIGHUP);
       },
       "\"Ann Smith\" ended=carrier-lost cause=SIGHUP searches=0 charset=cp437"},
      {"SIGTERM",
       {"--stdio", "node/DOOR.SYS"},
       {},
       [](const TempDir& d) { d.MakeFile("node/DOOR.SYS", DoorSysFor("COM1:")); },
       [](Call& call) {
         // This signal comes at the board menu, before a board is chosen.
         ASSERT_TRUE(call.caller->WaitFor(" Your choice: ", 15));
         kill(call.door->pid(), SIGTERM);
       },
       "\"Ann Smith\" ended=carrier-lost cause=SIGTERM searches=0 charset=cp437"},
      // A caller whose side takes no more output: a nonstop listing of 400 KB into a socket
      // nobody reads, with a stall bound of one second.
      {"output stalled",
       {"--stdio", "node/DOOR.SYS"},
       {"TARNWICK_SEND_STALL_SECONDS=1"},
       [](const TempDir& d) { d.MakeFile("node/DOOR.SYS", DoorSysFor("COM1:")); },
       [](Call& call) {
         call.Answer(" Your choice: ", "5\r");
         call.Answer(" Your choice: ", "k");
         // A key word of one common letter matches enough lines to fill the socket's buffers. The
         // search counts in the record although its listing never finishes.
         call.Answer(" Enter Key Word to search for: ", "e\r");
         // The caller reads no more.
       },
       "\"Ann Smith\" ended=carrier-lost cause=stalled searches=1 charset=cp437"},
      // DOS cannot open a FIFO as a list: the call ends in the middle, on the list's error.
      {"a list that cannot be opened",
       {"--stdio", "node/DOOR.SYS"},
       {},
       [](const TempDir& d) {
         d.MakeFile("node/DOOR.SYS", DoorSysFor("COM1:"));
         // mkfifo() fails on a name that exists, so the copy made by MakeDoorDirectory() has to go
         // first.
         unlink(d.Host("door/LISTS/UTILS.BBS").c_str());
         mkfifo(d.Host("door/LISTS/UTILS.BBS").c_str(), 0644);
       },
       [](Call& call) {
         call.Answer(" Your choice: ", "1\r");
         call.Answer(" Your choice: ", "k");
         // The list is opened when the search starts, after the key word is entered. That search
         // fails and is not counted, hence searches=0.
         call.Answer(" Enter Key Word to search for: ", "zip\r");
       },
       "\"Ann Smith\" ended=list-error code=261 cause=\"C:(\\\\){2}LISTS(\\\\){2}UTILS\\.BBS "
       "\\(LISTPATH=C:(\\\\){2}LISTS(\\\\){2} in [^)]+/door\\): error 261\" searches=0 "
       "charset=cp437"},
      {"inactive",
       {"--stdio", "node/DOOR.SYS"},
       {"TARNWICK_IDLE_MINUTES=0.01"},
       [](const TempDir& d) { d.MakeFile("node/DOOR.SYS", DoorSysFor("COM1:")); },
       [](Call&) {},
       "\"Ann Smith\" ended=inactive searches=0 charset=cp437"},
      // A DOOR32.SYS call whose minutes are used up at its first key wait.
      {"time expired",
       {"--stdio", "node/DOOR32.SYS"},
       {},
       [](const TempDir& d) {
         // Descriptor -1 gives the door no line of its own; --stdio supplies it. Zero minutes then
         // end the call with no key from the caller.
         Door32Lines lines;
         lines.comm_type = "2";
         lines.descriptor = "-1";
         lines.caller = "Ann Smith";
         lines.minutes = "0";
         lines.node = "";
         d.MakeFile("node/DOOR32.SYS", Door32Sys(lines));
       },
       [](Call&) {},
       "\"Ann Smith\" ended=time-expired searches=0 charset=cp437"},
      {"no line and no keyboard",
       {"node/DOOR.SYS"},
       {},
       [](const TempDir& d) { d.MakeFile("node/DOOR.SYS", DoorSysFor("COM1:")); },
       [](Call&) {},
       "\"Ann Smith\" ended=no-input cause=\"remote call, WCPORTID not set, no console "
       "keyboard\" searches=0 charset=cp437"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so that its door.log holds no record of an earlier call.
    TempDir dir;
    MakeDoorDirectory(dir);
    // Runs after the standard files are made, so a case can replace one of them, and before the
    // Call, which starts the door.
    c.setup(dir);
    const auto started = std::chrono::steady_clock::now();
    Call call(dir, c.args, c.env);
    // Some cases do nothing here, and Record() waits for the door to end by itself. In the
    // inactive case 0.01 minutes is 0.6 seconds, well within the 20 seconds Record() allows.
    c.run(call);
    ExpectRecord(call.Record(), c.want);
    // With nobody to read from, the door must give up at once and not sit out an idle time. The
    // clock started before the door did and is read after its exit, so the 2 seconds include
    // start-up.
    if (std::string(c.name) == "no line and no keyboard") {
      EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                2.0);
    }
  }
}

// Each row breaks one thing and checks both what the console's log says and the reason and cause
// in the record. An @ in `want` stands for the temporary directory, whose name is not known until
// the row runs.
TEST(RecordE2E, EachStartUpFailureNamesWhatIsAtFault) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::function<void(const TempDir&)> setup;
    std::string want_line;  // on the console's plain-text log, standard error here
    std::string want;       // reason= and cause=, a regular expression
  };
  Door32Lines door32;
  door32.comm_type = "2";
  door32.descriptor = "-1";
  door32.caller = "Ann Smith";
  door32.node = "";
  const Case cases[] = {
      {"no TARNWICK.CFG",
       {"node/DOOR.SYS"},
       {},
       [](const TempDir& d) {
         unlink(d.Host("door/TARNWICK.CFG").c_str());
         d.MakeFile("node/DOOR.SYS", DoorSysFor("COM1:"));
       },
       " Unable to locate configuration file.",
       "reason=\"Unable to locate configuration file\\.\" cause=\"TARNWICK\\.CFG not in @/door\""},
      {"a list path that is no DOS path",
       {"node/DOOR.SYS"},
       {},
       [](const TempDir& d) {
         // Replaces the demo's configuration. The drop file is good, so the list path is the one
         // thing at fault.
         d.MakeFile("door/TARNWICK.CFG", "LISTPATH=/srv/bbs/lists\r\n");
         d.MakeFile("node/DOOR.SYS", DoorSysFor("COM1:"));
       },
       " Configuration file in wrong format.",
       "reason=\"Configuration file in wrong format\\.\" cause=\"LISTPATH=/srv/bbs/lists in "
       "@/door/TARNWICK\\.CFG is not a DOS path such as C:\\\\\\\\LISTS\""},
      {"no drop file",
       {},
       {},
       [](const TempDir&) {},
       " Unable to locate DOOR.SYS file.",
       "reason=\"Unable to locate DOOR\\.SYS file\\.\" cause=\"DOOR\\.SYS, CALLINFO\\.BBS, "
       "DOOR32\\.SYS not in @/door\""},
      {"the named drop file missing",
       {"node/DOOR32.SYS"},
       {},
       [](const TempDir&) {},
       " Unable to locate DOOR.SYS file.",
       "reason=\"Unable to locate DOOR\\.SYS file\\.\" cause=\"@/node/DOOR32\\.SYS not found\""},
      {"no FOSSIL driver for the port",
       {"--line", "/nonexistent/ttyS9", "node/DOOR.SYS"},
       {"WCPORTID=1", "WCIRQID=4"},
       [](const TempDir& d) {
         // Keeps the demo's configuration and adds FOSSIL=Y at its end, so start-up gets as far as
         // the port and fails there.
         d.MakeFile("door/TARNWICK.CFG",
                    ReadFile(kSourceDir + "/demo/TARNWICK.CFG") + "FOSSIL=Y\r\n");
         d.MakeFile("node/DOOR.SYS", DoorSysFor("COM1:"));
       },
       " Unable to initialize FOSSIL port.",
       "reason=\"Unable to initialize FOSSIL port\\.\" cause=\"FOSSIL=Y and port 1: "
       "/nonexistent/ttyS9 cannot be opened as a line\""},
      {"a DOOR32.SYS with no descriptor",
       {"node/DOOR32.SYS"},
       {},
       [door32](const TempDir& d) { d.MakeFile("node/DOOR32.SYS", Door32Sys(door32)); },
       " Unable to open the caller's line - add --stdio or --line.",
       "reason=\"Unable to open the caller's line - add --stdio or --line\\.\" "
       "cause=\"@/node/DOOR32\\.SYS says comm type 2 on descriptor -1, no descriptor: add "
       "--stdio if the caller is on standard input and output, or --line tcp:HOST:PORT if the "
       "board waits for the door to connect\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MakeDoorDirectory(dir);
    c.setup(dir);
    Call call(dir, c.args, c.env);
    const std::string record = call.Record();
    // The path is quoted before it goes into the pattern: @/door becomes, say, /tmp/a\.b/door.
    const std::string want = std::regex_replace(c.want, std::regex("@"), RegexQuoted(dir.path()));
    // The caller's name comes from the drop file, so it is known just where start-up fails after
    // reading one. A bad configuration fails earlier and leaves the name empty, even with a
    // DOOR.SYS in place.
    const std::string caller = std::string(c.name) == "a DOOR32.SYS with no descriptor" ||
                                       std::string(c.name) == "no FOSSIL driver for the port"
                                   ? "\"Ann Smith\""
                                   : "\"\"";
    ExpectRecord(record, caller + " ended=startup-failure " + want + " searches=0 charset=cp437");
    // The plain-text log of the console: on standard error when standard output is the
    // caller's line (--stdio), else on standard output, here the socket.
    call.caller->WaitClosed(10);
    const std::string local = ReadFile(dir.Host("stderr.txt")) + call.caller->received();
    // The line feeds on both sides ask for a whole line, so the same words inside a longer line do
    // not count.
    EXPECT_NE(local.find("\n" + c.want_line + "\n"), std::string::npos) << local;
  }
}

// A signal another process sends ends the call with its record, whatever the signal: one the
// door would take for a fault of its own (SIGSEGV, SIGABRT, SIGTRAP) as much as SIGUSR1; and
// so does one that comes at the very start, before the door has read anything.
TEST(RecordE2E, EverySignalSentToTheDoorLeavesItsRecord) {
  for (int sig : {SIGSEGV, SIGABRT, SIGTRAP, SIGUSR1}) {
    const std::string name = sigabbrev_np(sig);
    SCOPED_TRACE(name);
    TempDir dir;
    MakeDoorDirectory(dir);
    dir.MakeFile("node/DOOR.SYS", DoorSysFor("COM1:"));
    Call call(dir, {"--stdio", "node/DOOR.SYS"});
    ASSERT_TRUE(call.caller->WaitFor(" Your choice: ", 15));
    ASSERT_TRUE(WaitUntilWaitingToRead(call.door->pid(), call.line, 15));
    kill(call.door->pid(), sig);
    ExpectRecord(call.Record(),
                 "\"Ann Smith\" ended=signal signal=SIG" + name + " searches=0 charset=cp437");
  }
  for (int sig : {SIGHUP, SIGTERM}) {
    const std::string name = sigabbrev_np(sig);
    SCOPED_TRACE("at the start: " + name);
    TempDir dir;
    MakeDoorDirectory(dir);
    dir.MakeFile("node/DOOR.SYS", DoorSysFor("COM1:"));
    int fds[2];
    ASSERT_TRUE(SocketPair(fds));
    CallerEnd caller(fds[0]);
    BoardProcess::Options options;
    options.args = {"--dir",  dir.Host("door"),     "--drive", "C=" + dir.Host("door"),
                    "--log",  dir.Host("door.log"), "--stdio", "node/DOOR.SYS"};
    options.dir = dir.path();
    options.stderr_path = dir.Host("stderr.txt");
    options.connection = fds[1];
    options.pending_signal = sig;
    BoardProcess door(options);
    close(fds[1]);
    EXPECT_EQ(door.WaitExit(20), 0);
    const std::string log = ReadFile(dir.Host("door.log"));
    // The door acts on it at its first step that looks, once the caller's line is open.
    EXPECT_NE(log.find(" call caller=\"Ann Smith\" ended=carrier-lost cause=SIG" + name + " "),
              std::string::npos)
        << log;
  }
}

// The sysop hangs the caller up with Alt-H at the console of a remote call.
TEST(RecordE2E, TheSysopsHangUp) {
  TempDir dir;
  MakeDoorDirectory(dir);
  dir.MakeFile("door/DOOR.SYS", DoorSysFor("COM1:"));
  // The script adds --log to the door's command line. With exec the door takes the shell's place,
  // so the process started is the door itself and its exit status is the one seen.
  dir.MakeFile("door/door.sh", "#!/bin/sh\nexec '" + std::string(TARNWICK_BIN) + "' --log '" +
                                   dir.Host("door.log") + "'\n");
  chmod(dir.Host("door/door.sh").c_str(), 0755);
  DoorProcess::Options options{dir.Host("door"),
                               {"TARNWICK_DRIVE_C=" + dir.Host("door"), "WCPORTID=1", "WCIRQID=4"},
                               /*console=*/true,
                               /*line=*/true};
  options.program = dir.Host("door/door.sh");
  DoorProcess door(options);
  ASSERT_TRUE(door.WaitForCaller(" Your choice: "));
  // A terminal sends Alt-H as ESC and then h. The hex escape ends before the h, which is no hex
  // digit.
  ASSERT_TRUE(door.TypeAtConsole("\x1bh"));
  ASSERT_EQ(door.WaitExit(), 0);
  const std::string log = ReadFile(dir.Host("door.log"));
  ExpectRecord(log.substr(0, log.find('\n')),
               "\"Ann Smith\" ended=carrier-lost cause=sysop searches=0 charset=cp437");
}

// The log file is created 0640, whatever the umask the board runs the door under.
TEST(RecordE2E, TheLogIsCreated0640WhateverTheUmask) {
  // A file created with mode 0640 would come out as 0600 under 077, and one created with 0666 as
  // 0644 under 022 and 0666 under 000. The same result under all three shows that the umask has no
  // say.
  for (const char* mask : {"077", "022", "000"}) {
    SCOPED_TRACE(mask);
    TempDir dir;
    MakeDoorDirectory(dir);
    dir.MakeFile("door/DOOR.SYS", DoorSysFor("COM1:"));  // no line, no keyboard: ends at once
    std::string output;
    // The umask is set in a shell of its own, leaving the test's process as it was. The relative
    // logs.txt must land in the directory the command runs in, not in the one given with --dir.
    const std::string command = std::string("umask ") + mask + "; exec " + TARNWICK_BIN +
                                " --dir door --log logs.txt </dev/null >/dev/null";
    EXPECT_EQ(
        RunCommand({"/bin/sh", "-c", command}, {"PATH=/usr/bin:/bin"}, dir.path(), output, 20), 0)
        << output;
    struct stat st;
    // Fatal, because `st` holds nothing usable when stat() fails.
    ASSERT_EQ(stat(dir.Host("logs.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
}

}  // namespace
}  // namespace tarnwick
