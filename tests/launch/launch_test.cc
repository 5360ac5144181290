// The pieces that set a call up before the door runs: the environment the door sees, the drop
// file and line it is given, and the session record it leaves.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "caller/drop_file_name.h"
#include "fakes/door_files.h"
#include "fakes/fake_dos_files.h"
#include "launch/call_record.h"
#include "launch/caller_line.h"
#include "launch/env_overlay.h"
#include "line/line_device.h"

namespace tarnwick {
namespace {

// Get returns null for an unset name, so "(unset)" keeps that apart from a name set to the empty
// string.
std::string ValueOf(const EnvOverlay& env, const char* name) {
  const char* value = env.Get(name);
  return value ? value : "(unset)";
}

// The constructor takes the environment as NAME=value strings and the options as a map. The order
// of calls does not decide the winner: TARNWICK_COM1 gets its "stdio" default last and still reads
// as the option's value.
TEST(EnvOverlay, AnOptionWinsOverItsVariableAndAVariableOverADefault) {
  EnvOverlay env({"TARNWICK_CONSOLE=/dev/tty3", "WCPORTID=2", "EMPTY=", "TARNWICK_COM2=/dev/x"},
                 {{"TARNWICK_CONSOLE", "none"}, {"TARNWICK_COM1", "tcp:127.0.0.1:9"}});
  env.SetDefault("WCPORTID", "1");
  env.SetDefault("WCIRQID", "4");
  env.SetDefault("WCIRQID", "5");  // the first default stays
  env.SetDefault("TARNWICK_COM1", "stdio");
  struct Case {
    const char* name;
    std::string want;
  };
  const Case cases[] = {
      {"TARNWICK_CONSOLE", "none"},          // option over variable
      {"WCPORTID", "2"},                     // variable over default
      {"WCIRQID", "4"},                      // default where nothing else says
      {"TARNWICK_COM1", "tcp:127.0.0.1:9"},  // option over default
      {"EMPTY", ""},                         // set but empty is set
      {"COMBASE", "(unset)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ValueOf(env, c.name), c.want);
  }
  // LineSettings follows the same precedence and gives the lines in port order: port 1's from the
  // option, then port 2's from the environment.
  EXPECT_EQ(env.LineSettings(), (std::vector<std::string>{"tcp:127.0.0.1:9", "/dev/x"}));
}

// A DOOR32.SYS as the fake file services give it, in the door directory.
struct Door32Case {
  const char* name;
  bool stdio;
  std::string comm_type;
  std::string descriptor;
  // The node as it stands before the call. Rows that leave it empty end with node 2; the row that
  // starts with 5 keeps 5.
  std::string given_node;
  // Wanted: WCPORTID, TARNWICK_COM1, TARNWICK_TELNET, the node.
  std::string port, line, telnet, node;
};

// Comm type 0 sets nothing, 1 turns descriptor 7 into the line fd:7 on port 1, and 2 does the same
// and also sets TARNWICK_TELNET to "answer". With stdio the line is "stdio", telnet stays unset
// even for comm type 2, and a type 0 call gets port 1 as well.
TEST(CallerLine, TheDoor32LineAndStdioBecomePort1) {
  const Door32Case cases[] = {
      {"local call", false, "0", "-1", "", "(unset)", "(unset)", "(unset)", "2"},
      {"serial descriptor", false, "1", "7", "", "1", "fd:7", "(unset)", "2"},
      {"telnet descriptor: the door only answers", false, "2", "9", "5", "1", "fd:9", "answer",
       "5"},
      {"stdio wins over the descriptor", true, "2", "9", "", "1", "stdio", "(unset)", "2"},
      {"stdio makes a local drop file's call remote", true, "0", "-1", "", "1", "stdio", "(unset)",
       "2"},
  };
  for (const Door32Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDosFiles files;
    Door32Lines lines;
    lines.comm_type = c.comm_type;
    lines.descriptor = c.descriptor;
    files.SetContent("node2/DOOR32.SYS", Door32Sys(lines));
    files.SetEntries("node2/DOOR32.SYS", {{"DOOR32.SYS", kAttrArchive, 0, 0, 10}});
    // Built afresh for each row, because SetUpCallerLine writes into it and a value left by one
    // row would count as already set in the next.
    EnvOverlay env({}, {});
    std::string node = c.given_node;
    SetUpCallerLine(PortOneOptions{c.stdio, false}, "node2/DOOR32.SYS", files, env, node);
    EXPECT_EQ(ValueOf(env, "WCPORTID"), c.port);
    EXPECT_EQ(ValueOf(env, "TARNWICK_COM1"), c.line);
    EXPECT_EQ(ValueOf(env, "TARNWICK_TELNET"), c.telnet);
    EXPECT_EQ(node, c.node);
  }
}

TEST(CallerLine, AVariableTheBoardSetIsKeptAndOtherDropFilesNameNoLine) {
  FakeDosFiles files;
  Door32Lines lines;
  lines.comm_type = "2";
  files.SetContent("DOOR32.SYS", Door32Sys(lines));
  files.SetContent("DOOR.SYS", DoorSys({}));
  files.SetEntries("DOOR32.SYS", {{"DOOR32.SYS", kAttrArchive, 0, 0, 10}});
  files.SetEntries("DOOR.SYS", {{"DOOR.SYS", kAttrArchive, 0, 0, 10}});
  // One value comes from the environment and the other from the options, so the test shows that
  // either source holds against what a comm type 2 file would set.
  EnvOverlay env({"TARNWICK_TELNET=0"}, {{"TARNWICK_COM1", "/dev/ttyS1"}});
  std::string node;
  SetUpCallerLine(PortOneOptions{}, "DOOR32.SYS", files, env, node);
  EXPECT_EQ(ValueOf(env, "TARNWICK_COM1"), "/dev/ttyS1");
  EXPECT_EQ(ValueOf(env, "TARNWICK_TELNET"), "0");

  // A fresh overlay, since a WCPORTID left by the first call would hide the result. Without stdio
  // or a line option DOOR.SYS sets no port, and neither does a path the fake files do not hold.
  EnvOverlay door_sys({}, {});
  SetUpCallerLine(PortOneOptions{}, "DOOR.SYS", files, door_sys, node);
  EXPECT_EQ(ValueOf(door_sys, "WCPORTID"), "(unset)");
  EnvOverlay missing({}, {});
  SetUpCallerLine(PortOneOptions{}, "gone/DOOR32.SYS", files, missing, node);
  EXPECT_EQ(ValueOf(missing, "WCPORTID"), "(unset)");
}

// --line names port 1's line and, like --stdio, makes port 1 the port of any drop file's call,
// filling in only what the environment leaves unset.
TEST(CallerLine, LineMakesPortOneThePort) {
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    const char* drop_file;
    std::string port, irq;
  };
  // Port 1 brings IRQ 4 with it. In the second row the board's port 2 and IRQ 3 both stay, yet
  // TARNWICK_COM1 still reads fd:5: the option names port 1's line without moving the call to that
  // port.
  const Case cases[] = {
      {"DOOR.SYS with no environment", {}, "DOOR.SYS", "1", "4"},
      {"a DOOR.SYS port the board sets is kept", {"WCPORTID=2", "WCIRQID=3"}, "DOOR.SYS", "2",
       "3"},
      {"DOOR32.SYS of a local call", {}, "DOOR32.SYS", "1", "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDosFiles files;
    files.SetContent("DOOR.SYS", DoorSys({}));
    files.SetContent("DOOR32.SYS", Door32Sys({}));
    files.SetEntries("DOOR.SYS", {{"DOOR.SYS", kAttrArchive, 0, 0, 10}});
    files.SetEntries("DOOR32.SYS", {{"DOOR32.SYS", kAttrArchive, 0, 0, 10}});
    CommandLine command;
    command.settings["TARNWICK_COM1"] = "fd:5";
    const PortOneOptions port_one = PortOneOptionsOf(command);
    EXPECT_TRUE(port_one.MakePortOneThePort());
    EnvOverlay env(c.environment, command.settings);
    std::string node;
    SetUpCallerLine(port_one, c.drop_file, files, env, node);
    EXPECT_EQ(ValueOf(env, "WCPORTID"), c.port);
    EXPECT_EQ(ValueOf(env, "WCIRQID"), c.irq);
    EXPECT_EQ(ValueOf(env, "TARNWICK_COM1"), "fd:5");
  }
  EXPECT_FALSE(PortOneOptionsOf(CommandLine{}).MakePortOneThePort());
  EXPECT_EQ(LineVariableName(1), kPortOneLineVariable);
}

// With no name given the order of choice is DOOR.SYS, CALLINFO.BBS, DOOR32.SYS. The first row adds
// them to the fake in reverse, so it would fail if the order of adding decided. An empty result
// means there is no file to read.
TEST(CallerLine, TheDropFileIsTheNamedOneOrTheFirstTheDirectoryHolds) {
  struct Case {
    const char* name;
    std::vector<const char*> present;
    std::string given;
    std::string want;
  };
  const Case cases[] = {
      {"all three", {"DOOR32.SYS", "CALLINFO.BBS", "DOOR.SYS"}, "", "DOOR.SYS"},
      {"no DOOR.SYS", {"DOOR32.SYS", "CALLINFO.BBS"}, "", "CALLINFO.BBS"},
      {"DOOR32.SYS alone", {"DOOR32.SYS"}, "", "DOOR32.SYS"},
      {"none", {}, "", ""},
      {"named", {"DOOR.SYS", "/srv/node1/door32.sys"}, "/srv/node1/door32.sys",
       "/srv/node1/door32.sys"},
      {"named and missing: nothing else is looked for", {"DOOR.SYS"}, "/srv/node1/door32.sys",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDosFiles files;
    for (const char* name : c.present) {
      files.SetEntries(name, {{name, kAttrArchive, 0, 0, 10}});
    }
    EXPECT_EQ(DropFileToRead(c.given, files), c.want);
  }
}

// The caller is quoted even when empty. A cause is quoted only when it needs it: hang-up stays
// bare, while a space or a backslash brings quotes, and inside them quotes and backslashes are
// escaped. An empty reason or cause leaves its field out.
TEST(CallRecord, SaysWhoHowTheCallEndedWhyWhatItDidAndHowLongItTook) {
  struct Case {
    // In order: caller, end (kind, code, cause), reason, searches, character set, length in
    // seconds. What happens to the code depends on the kind: fault and list-error print it as
    // code=, signal prints it as a name, and carrier-lost and internal-fault leave it out, as the
    // rows with SIGHUP and 3 show.
    CallFacts facts;
    std::string want;
  };
  // Shared by rows with no searches, no character set and a length that comes out as zero. An
  // empty character set is written as cp437, and the startup failure's length of -1 as 0:00:00.
  const std::string kTail = " searches=0 charset=cp437 length=0:00:00";
  // The length is rounded to the nearest second: 65.4 gives 0:01:05 and 7200.5 gives 2:00:01.
  const Case cases[] = {
      {{"Ann Smith", {CallEnd::Kind::kNormal, 0, ""}, "", 3, "", 65.4},
       "call caller=\"Ann Smith\" ended=normal searches=3 charset=cp437 length=0:01:05"},
      {{"Eve \"the\" \\", {CallEnd::Kind::kCarrierLost, 0, "hang-up"}, "", 1, "utf8", 7200.5},
       "call caller=\"Eve \\\"the\\\" \\\\\" ended=carrier-lost cause=hang-up searches=1 "
       "charset=utf8 length=2:00:01"},
      {{"Bo", {CallEnd::Kind::kCarrierLost, SIGHUP, "SIGHUP"}, "", 0, "", 0},
       "call caller=\"Bo\" ended=carrier-lost cause=SIGHUP" + kTail},
      {{"Bo", {CallEnd::Kind::kCarrierLost, 0, "stalled"}, "", 0, "", 0},
       "call caller=\"Bo\" ended=carrier-lost cause=stalled" + kTail},
      {{"",
        {CallEnd::Kind::kStartupFailure, 0, "/srv/bbs/node4/DOOR32.SYS not found"},
        "Unable to locate DOOR.SYS file.",
        0,
        "",
        -1},
       "call caller=\"\" ended=startup-failure reason=\"Unable to locate DOOR.SYS file.\" "
       "cause=\"/srv/bbs/node4/DOOR32.SYS not found\"" +
           kTail},
      {{"Bo", {CallEnd::Kind::kFault, 57, ""}, "", 0, "", 1},
       "call caller=\"Bo\" ended=fault code=57 searches=0 charset=cp437 length=0:00:01"},
      {{"Bo", {CallEnd::Kind::kListError, 261, "C:\\LISTS\\A.BBS"}, "", 2, "", 0},
       "call caller=\"Bo\" ended=list-error code=261 cause=\"C:\\\\LISTS\\\\A.BBS\" searches=2 "
       "charset=cp437 length=0:00:00"},
      {{"Bo", {CallEnd::Kind::kSignal, SIGUSR1, ""}, "", 0, "", 0},
       "call caller=\"Bo\" ended=signal signal=SIGUSR1" + kTail},
      {{"Bo", {CallEnd::Kind::kInactive, 0, ""}, "", 0, "", 600},
       "call caller=\"Bo\" ended=inactive searches=0 charset=cp437 length=0:10:00"},
      {{"Bo",
        {CallEnd::Kind::kNoInput, 0, "remote call, WCPORTID not set, no console keyboard"},
        "",
        0,
        "",
        0},
       "call caller=\"Bo\" ended=no-input cause=\"remote call, WCPORTID not set, no console "
       "keyboard\"" +
           kTail},
      {{"Bo", {CallEnd::Kind::kInternalFault, 3, ""}, "", 0, "", 0},
       "call caller=\"Bo\" ended=internal-fault" + kTail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(CallRecordText(c.facts), c.want);
  }
  EXPECT_EQ(SignalName(SIGHUP), "SIGHUP");
}

}  // namespace
}  // namespace tarnwick
