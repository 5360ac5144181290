// How a call ended and why, as the session record gives it: the end, its code and its cause.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fakes/door_files.h"
#include "fakes/door_fixture.h"

namespace tarnwick {
namespace {

// The smallest configuration the start-up cases build on: a DOS list path and one board. Each line
// ends in CRLF, the last one included, so a case can append a further setting such as FOSSIL=Y
// directly.
constexpr const char* kConfig =
    "BBSNAME=Test BBS\r\nLISTPATH=C:\\LISTS\r\nBOARDNAME=One\r\nBOARDFILE=ONE.TXT\r\n";

// The fake files take the directory entry and the content in separate calls. The entry's numbers
// stay 0 whatever the content's length.
void AddFile(DoorFixture& f, const std::string& name, const std::string& content) {
  f.files.SetEntries(name, {DosFindEntry{name, kAttrArchive, 0, 0, 0}});
  f.files.SetContent(name, content);
}

// The expected causes name the directory the test runs in, so it is asked for at run time; "."
// stands in when getcwd fails.
std::string Cwd() {
  char cwd[4096];
  return getcwd(cwd, sizeof cwd) ? cwd : ".";
}

// A board menu with one board.
void SetUpBoardMenu(DoorFixture& f, bool remote) {
  if (remote) f.MakeRemote();
  f.st.BbsName = "Test BBS";
  // Boards are filled from index 1, so a count of 1 goes with Boards[1].
  f.st.BoardCount = 1;
  // The name is padded with blanks to 40 characters: 7 for "Board 1" and 33 blanks.
  f.st.Boards[1].BoardName = "Board 1" + std::string(33, ' ');
  f.st.Boards[1].BoardFile = "B.TXT";
}

TEST(CallEnd, CarrierLossSaysWhyAndTheBoardsHangUpSignalsAreCarrierLoss) {
  struct Case {
    const char* name;
    bool remote;
    std::function<void(DoorFixture&)> end_it;  // while the board menu waits
    CallEnd::Kind want_kind;
    // The signal's number when a signal ended the call, otherwise 0.
    int want_code;
    // A signal is named here only when it counts as carrier loss; for kSignal the cause stays
    // empty and the code alone tells which one it was.
    const char* want_cause;
  };
  const Case cases[] = {
      {"hang-up", true, [](DoorFixture& f) { f.serial.LoseCarrierNow(); },
       CallEnd::Kind::kCarrierLost, 0, "hang-up"},
      {"stalled output", true,
       [](DoorFixture& f) {
         // Set before the carrier drops, so that the cause is in place when the door notices the
         // loss.
         f.serial.SetLossCause(SerialKit::Loss::kStalled);
         f.serial.LoseCarrierNow();
       },
       CallEnd::Kind::kCarrierLost, 0, "stalled"},
      {"SIGHUP, remote", true, [](DoorFixture& f) { f.hangup = SIGHUP; },
       CallEnd::Kind::kCarrierLost, SIGHUP, "SIGHUP"},
      {"SIGTERM, remote", true, [](DoorFixture& f) { f.hangup = SIGTERM; },
       CallEnd::Kind::kCarrierLost, SIGTERM, "SIGTERM"},
      {"SIGINT, remote", true, [](DoorFixture& f) { f.hangup = SIGINT; },
       CallEnd::Kind::kCarrierLost, SIGINT, "SIGINT"},
      // Any other ending signal is the sysop's or the system's, not the board's hang-up.
      {"SIGUSR1, remote", true, [](DoorFixture& f) { f.hangup = SIGUSR1; }, CallEnd::Kind::kSignal,
       SIGUSR1, ""},
      {"SIGHUP, local", false, [](DoorFixture& f) { f.hangup = SIGHUP; }, CallEnd::Kind::kSignal,
       SIGHUP, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    SetUpBoardMenu(f, c.remote);
    // One wait is allowed and a further one would throw, so the door must act on the ending as
    // soon as that wait returns.
    f.wait.SetLimit(1);
    f.wait.SetCallback([&](int, int, int) { c.end_it(f); });
    f.door.RunFrom(Door::Step::kBoardMenu);
    EXPECT_EQ(f.door.call_end().kind, c.want_kind);
    EXPECT_EQ(f.door.call_end().code, c.want_code);
    EXPECT_EQ(f.door.call_end().cause, c.want_cause);
    // Even a lost carrier or a signal leaves through the common exit, whose closing line still
    // reaches the local screen.
    EXPECT_NE(f.Rows(1, 25).find("  Returning to main menu."), std::string::npos);
  }
}

TEST(CallEnd, ARemoteCallWithNoLineAndNoKeyboardEndsAtItsFirstKeyWait) {
  struct Case {
    const char* name;
    const char* port_id;  // nullptr: unset
    bool keyboard;
    const char* want_cause;
  };
  const Case cases[] = {
      {"WCPORTID unset", nullptr, false, "remote call, WCPORTID not set, no console keyboard"},
      {"WCPORTID empty", "", false, "remote call, WCPORTID not set, no console keyboard"},
      {"WCPORTID 0", "0", false, "remote call on port 0, no console keyboard"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    f.keyboard.SetPresent(c.keyboard);
    // The port text alone makes this call remote. MakeRemote is not used, and SetUpBoardMenu gets
    // false below.
    f.caller.PortText = "REMOTE";
    if (c.port_id) f.env["WCPORTID"] = c.port_id;
    f.env["WCIRQID"] = "4";
    f.door.OpenLink();
    // The precondition of every case: with another port number the call would have a line, and the
    // check for missing input would not be tested.
    ASSERT_EQ(f.st.CommPort, 0);
    SetUpBoardMenu(f, false);
    f.door.RunFrom(Door::Step::kBoardMenu);
    EXPECT_EQ(f.wait.calls(), 0) << "it never waited";
    EXPECT_EQ(f.door.call_end().kind, CallEnd::Kind::kNoInput);
    EXPECT_EQ(f.door.call_end().cause, c.want_cause);
    // The notice comes right after the prompt, so the menu was drawn in full and the call ended
    // only when a key was to be read.
    EXPECT_NE(f.Rows(1, 25).find(" Your choice:\n No line and no keyboard: no key can come ... "
                                 "returning to main menu.\n\n\n  Returning to main menu."),
              std::string::npos)
        << f.Rows(1, 25);
    EXPECT_EQ(f.clock.sleeps(), 0);
  }
  // A local call, or a keyboard to type on, waits as before.
  for (bool local : {true, false}) {
    // Each round lifts one of the two conditions: first a local call without a keyboard, then a
    // remote call with one. Either is enough to keep the call from ending as kNoInput.
    DoorFixture f;
    f.keyboard.SetPresent(!local);
    f.caller.PortText = local ? "LOCAL" : "REMOTE";
    SetUpBoardMenu(f, false);
    // Typed ahead, so the menu finds its answer 0 without a wait.
    f.keyboard.Type("0\r");
    f.door.RunFrom(Door::Step::kBoardMenu);
    EXPECT_EQ(f.door.call_end().kind, CallEnd::Kind::kNormal);
  }
}

TEST(CallEnd, AStartUpFailureNamesWhatIsAtFaultAndWhere) {
  const std::string cwd = Cwd();
  struct Case {
    const char* name;
    DoorOptions options;
    std::function<void(DoorFixture&)> setup;
    // The short text shown on the screen; want_cause is the longer one that goes into the call's
    // end.
    const char* want_reason;
    std::string want_cause;
  };
  // The last case's lambda captures this by reference, so it has to outlive the loop over the
  // cases.
  Door32Lines door32;
  door32.comm_type = "2";
  door32.descriptor = "-1";
  // Each case supplies what the earlier steps of start-up need and fails at the next: the
  // configuration, its list path, the drop file, then the line.
  const Case cases[] = {
      {"no configuration",
       {},
       [](DoorFixture&) {},
       "Unable to locate configuration file.",
       "TARNWICK.CFG not in " + cwd},
      {"bad list path",
       {},
       [](DoorFixture& f) { AddFile(f, "TARNWICK.CFG", "LISTPATH=/srv/bbs/lists\r\n"); },
       "Configuration file in wrong format.",
       "LISTPATH=/srv/bbs/lists in " + cwd + "/TARNWICK.CFG is not a DOS path such as C:\\LISTS"},
      {"no drop file",
       {},
       [](DoorFixture& f) { AddFile(f, "TARNWICK.CFG", kConfig); },
       "Unable to locate DOOR.SYS file.",
       "DOOR.SYS, CALLINFO.BBS, DOOR32.SYS not in " + cwd},
      {"named drop file missing",
       {"/srv/bbs/node4/DOOR32.SYS"},
       [](DoorFixture& f) { AddFile(f, "TARNWICK.CFG", kConfig); },
       "Unable to locate DOOR.SYS file.",
       "/srv/bbs/node4/DOOR32.SYS not found"},
      {"no FOSSIL driver",
       {},
       [](DoorFixture& f) {
         AddFile(f, "TARNWICK.CFG", std::string(kConfig) + "FOSSIL=Y\r\n");
         DoorSysLines d;
         d.port = "COM1:";
         AddFile(f, "DOOR.SYS", DoorSys(d));
         f.env["WCPORTID"] = "1";
         f.env["WCIRQID"] = "4";
         f.env["TARNWICK_COM1"] = "/dev/ttyNone";
         // The fake line refuses the FOSSIL start, which FOSSIL=Y makes a fatal failure.
         f.serial.SetAnswerFossil(false);
       },
       "Unable to initialize FOSSIL port.",
       "FOSSIL=Y and port 1: /dev/ttyNone cannot be opened as a line"},
      // A DOOR32.SYS that hands over no descriptor, with nothing else named for port 1.
      {"DOOR32.SYS descriptor -1",
       {},
       [&door32](DoorFixture& f) {
         AddFile(f, "TARNWICK.CFG", kConfig);
         AddFile(f, "DOOR32.SYS", Door32Sys(door32));
         f.env["WCPORTID"] = "1";
         f.env["WCIRQID"] = "4";
         // The cause quotes the drop file's comm type and descriptor, not this setting.
         f.env["TARNWICK_COM1"] = "fd:-1";
       },
       "Unable to open the caller's line - add --stdio or --line.",
       cwd + "/DOOR32.SYS says comm type 2 on descriptor -1, no descriptor: add --stdio if the "
             "caller is on standard input and output, or --line tcp:HOST:PORT if the board "
             "waits for the door to connect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f(c.options);
    c.setup(f);
    f.door.RunFrom(Door::Step::kStartDoor);
    EXPECT_EQ(f.door.call_end().kind, CallEnd::Kind::kStartupFailure);
    EXPECT_EQ(f.door.startup_failure(), c.want_reason);
    EXPECT_EQ(f.door.call_end().cause, c.want_cause);
    // A start-up failure is told on the local screen only; nothing goes out on the line.
    EXPECT_EQ(f.serial.sent(), "");
    EXPECT_NE(f.Rows(1, 8).find(std::string(" ") + c.want_reason), std::string::npos)
        << f.Rows(1, 8);
  }
}

// A DOOR32.SYS remote call has its line when the descriptor is open, or when something else is
// named for port 1 (--stdio, --line); a local one needs none.
TEST(CallEnd, ADoor32CallWithALineStartsAsBefore) {
  // A pipe gives a descriptor number that is really open, for the first case.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  struct Case {
    const char* name;
    std::string comm_type;
    std::string line;
  };
  const Case cases[] = {
      {"open descriptor", "2", "fd:" + std::to_string(fds[0])},
      {"stdio", "2", "stdio"},
      {"a device", "1", "/dev/ttyS0"},
      {"local call", "0", "fd:-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    AddFile(f, "TARNWICK.CFG", kConfig);
    Door32Lines d;
    d.comm_type = c.comm_type;
    // The drop file says -1 in every case, so the remote cases show that the line named in
    // TARNWICK_COM1 decides whether the call can start.
    d.descriptor = "-1";
    AddFile(f, "DOOR32.SYS", Door32Sys(d));
    f.env["WCPORTID"] = "1";
    f.env["WCIRQID"] = "4";
    f.env["TARNWICK_COM1"] = c.line;
    f.wait.SetLimit(1);
    // The answer is given on both sides because the cases mix local and remote calls. It comes
    // during the wait, as the menu empties the line's earlier input.
    f.wait.SetCallback([&f](int, int, int) {
      f.keyboard.Type("0\r");
      f.serial.PushReceived("0\r");
    });
    f.door.RunFrom(Door::Step::kStartDoor);
    EXPECT_EQ(f.door.call_end().kind, CallEnd::Kind::kNormal);
  }
  close(fds[0]);
  close(fds[1]);
}

TEST(CallEnd, AListThatCannotBeOpenedMidCallIsAListErrorNotAStartUpFailure) {
  // The exit step is entered directly, with the list path, the board's file and the error number
  // set by hand instead of by a failed open.
  DoorFixture f;
  f.st.ListPath = "C:\\LISTS\\";
  f.st.SelectedBoard.BoardFile = "FILES.BBS";
  f.st.FileError = 261;
  f.door.RunFrom(Door::Step::kFatalStartupExit);
  EXPECT_EQ(f.door.call_end().kind, CallEnd::Kind::kListError);
  // The file error is passed on unchanged as the end's code.
  EXPECT_EQ(f.door.call_end().code, 261);
  EXPECT_EQ(f.door.call_end().cause,
            "C:\\LISTS\\FILES.BBS (LISTPATH=C:\\LISTS\\ in " + Cwd() + "): error 261");
}

}  // namespace
}  // namespace tarnwick
