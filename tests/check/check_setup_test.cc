/*
 * Builds a door directory on disk, runs CheckSetUp in it and checks the returned status and the
 * lines of the report. DoorDir starts as a set-up that works, apart from its configuration, which
 * is written only when a test calls WriteConfig. A test then changes files, environment or
 * settings, and RunCheck turns them into a CheckRequest and runs the check from inside that
 * directory. LinesStarting picks out the report lines to compare. Changes to the configuration
 * fields take effect only with the next WriteConfig.
 */
#include "check/check_setup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/door_files.h"
#include "launch/call_record.h"
#include "log/session_log.h"
#include "fakes/temp_dir.h"

namespace tarnwick {
namespace {

// A door directory that works: drive C: is the directory itself, two boards whose lists are in
// C:\LISTS, and a DOOR.SYS for a local call.
struct DoorDir {
  TempDir dir;
  // Looked up through get_env in RunCheck, in place of the test process's own environment. Erasing
  // an entry is how a test leaves a variable unset.
  std::map<std::string, std::string> env;
  // Boards are numbered in the order of their BOARDNAME= lines, so Games is board 2 and a
  // BOARDNAME= line added at the end starts board 3.
  std::string config_lists =
      "BOARDNAME=Utilities\r\nBOARDFILE=UTILS.BBS\r\n"
      "BOARDNAME=Games\r\nBOARDFILE=GAMES.BBS\r\nBOARDCOLUMN=3\r\n";
  std::string list_path = "C:\\LISTS";
  std::string extra_config;
  // Left empty, the check looks for a drop file in the door directory by itself.
  std::string drop_file_name;
  std::string log_file;
  CallerReading reading;

  // Leaves TARNWICK.CFG unwritten, so a test can set the configuration fields first. The drop file
  // is for a local call, so WCPORTID starts to matter only once a test makes the call remote.
  DoorDir() {
    dir.MakeDir("LISTS");
    dir.MakeFile("LISTS/UTILS.BBS", "ZIP.EXE  a zip\r\nARJ.EXE  an arj\r\n");
    dir.MakeFile("LISTS/GAMES.BBS", "  CHESS.ZIP chess\r\n");
    dir.MakeFile("DOOR.SYS", DoorSys({}));
    // Makes C:\LISTS the LISTS directory made above.
    env["TARNWICK_DRIVE_C"] = dir.path();
    env["WCPORTID"] = "1";
    env["WCIRQID"] = "4";
  }
  // Writes the whole file from the fields as they are now. A test that changes list_path,
  // extra_config or config_lists afterwards has to call it again.
  void WriteConfig() const {
    dir.MakeFile("TARNWICK.CFG", "BBSNAME=Test BBS\r\nLISTPATH=" + list_path + "\r\n" +
                                     extra_config + config_lists);
  }
  // A remote DOOR.SYS on COM1, whose line is `device`.
  void RemoteOn(const std::string& device) {
    DoorSysLines lines;
    // Any port other than COM0: makes the call remote, and COM1 goes with the WCPORTID of 1 set by
    // the constructor.
    lines.port = "COM1:";
    dir.MakeFile("DOOR.SYS", DoorSys(lines));
    env["TARNWICK_COM1"] = device;
  }
};

// Runs the check in the set-up's directory, as the door runs in the door directory.
int RunCheck(DoorDir& setup, std::string& report) {
  // The working directory belongs to the whole process, so it is kept here and put back after the
  // check. If it cannot be read or changed the result is -1, which matches no status the tests
  // expect.
  char previous[4096];
  if (!getcwd(previous, sizeof previous)) return -1;
  if (chdir(setup.dir.path().c_str()) != 0) return -1;
  CheckRequest request;
  request.drop_file = setup.drop_file_name;
  request.log_file = setup.log_file;
  request.reading = setup.reading;
  // Returns nullptr for a name that is not set, as getenv does. The pointer leads into setup.env,
  // so it is good only as long as that entry is not changed.
  request.get_env = [&setup](const char* name) -> const char* {
    auto it = setup.env.find(name);
    return it == setup.env.end() ? nullptr : it->second.c_str();
  };
  const int status = CheckSetUp(request, report);
  if (chdir(previous) != 0) return -1;
  return status;
}

// Matches at the start of a line only, so "ready: " does not find a "not ready: " line, and the
// indent of lines such as "  caller: " is part of the prefix.
std::vector<std::string> LinesStarting(const std::string& report, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

struct Case {
  const char* name;
  // Runs after WriteConfig, so it finds a complete working set-up and breaks one thing in it.
  std::function<void(DoorDir&)> arrange;
  // What CheckSetUp returns: 1 goes with a problem line, 0 with none. A note alone leaves it at 0.
  int status;
  const char* problem;  // what the one problem line says; nullptr: no problem
  const char* note;     // what a note says; nullptr: none looked for
};

TEST(CheckSetUp, EachMistakeIsOneProblemLineAndEachThingReadPastANote) {
  const Case kCases[] = {
      {"good set-up", [](DoorDir&) {}, 0, nullptr, nullptr},
      {"config missing", [](DoorDir& s) { unlink(s.dir.Host("TARNWICK.CFG").c_str()); }, 1,
       "no TARNWICK.CFG in ", nullptr},
      {"config is a directory",
       [](DoorDir& s) {
         unlink(s.dir.Host("TARNWICK.CFG").c_str());
         // The directory has the name in lower case and must still be found as TARNWICK.CFG: the
         // problem wanted is that it cannot be read, not that it is missing.
         s.dir.MakeDir("tarnwick.cfg");
       },
       1, "cannot be read", nullptr},
      {"LISTPATH without a drive",
       [](DoorDir& s) {
         // The path in the report ends in a backslash that is not given here, so the check shows
         // it with the backslash added.
         s.list_path = "\\LISTS";
         s.WriteConfig();
       },
       1, "LISTPATH=\\LISTS\\ does not start with a drive", nullptr},
      {"LISTPATH naming no directory",
       [](DoorDir& s) {
         s.list_path = "C:\\NOWHERE";
         s.WriteConfig();
       },
       1, "LISTPATH=C:\\NOWHERE\\ names no directory here (", nullptr},
      {"list missing", [](DoorDir& s) { unlink(s.dir.Host("LISTS/GAMES.BBS").c_str()); }, 1,
       "board 2's list GAMES.BBS is not in ", nullptr},
      {"board without a list file",
       [](DoorDir& s) {
         s.config_lists += "BOARDNAME=Empty\r\n";
         s.WriteConfig();
       },
       1, "board 3 has no BOARDFILE= line", nullptr},
      {"list a directory",
       [](DoorDir& s) {
         // The list has to go first, since a directory cannot be made under a name that is taken.
         unlink(s.dir.Host("LISTS/GAMES.BBS").c_str());
         s.dir.MakeDir("LISTS/GAMES.BBS");
       },
       1, "GAMES.BBS is a directory", nullptr},
      // A FIFO cannot be read as a list even by root, who may read any plain file.
      {"list unreadable",
       [](DoorDir& s) {
         unlink(s.dir.Host("LISTS/GAMES.BBS").c_str());
         mkfifo(s.dir.Host("LISTS/GAMES.BBS").c_str(), 0644);
       },
       1, "GAMES.BBS cannot be opened", nullptr},
      {"list in the wrong case",
       [](DoorDir& s) {
         // The lookup ignores case, so the board still works and this is a note, not a problem.
         rename(s.dir.Host("LISTS/GAMES.BBS").c_str(), s.dir.Host("LISTS/games.bbs").c_str());
       },
       0, nullptr, "BOARDFILE=GAMES.BBS is games.bbs on disk"},
      {"drop file missing", [](DoorDir& s) { unlink(s.dir.Host("DOOR.SYS").c_str()); }, 1,
       "no DOOR.SYS, CALLINFO.BBS or DOOR32.SYS in the door directory", nullptr},
      {"named drop file missing", [](DoorDir& s) { s.drop_file_name = "/nonexistent/DOOR32.SYS"; },
       1, "/nonexistent/DOOR32.SYS does not exist", nullptr},
      {"port missing", [](DoorDir& s) { s.RemoteOn(s.dir.Host("ttyS9")); }, 1,
       "ttyS9 does not exist", nullptr},
      {"port not a line", [](DoorDir& s) { s.RemoteOn(s.dir.Host("DOOR.SYS")); }, 1,
       "is a regular file, not a serial line", nullptr},
      {"remote call without WCPORTID",
       [](DoorDir& s) {
         // /dev/null passes as a line that can be opened, which leaves the unset WCPORTID as the
         // one problem.
         s.RemoteOn("/dev/null");
         s.env.erase("WCPORTID");
       },
       1, "WCPORTID is not set", nullptr},
      {"DOOR32.SYS that hands no descriptor",
       [](DoorDir& s) {
         // DOOR.SYS is looked for before DOOR32.SYS, so it must be gone for the new file to be
         // read at all.
         unlink(s.dir.Host("DOOR.SYS").c_str());
         Door32Lines lines;
         lines.comm_type = "2";
         lines.descriptor = "-1";
         s.dir.MakeFile("DOOR32.SYS", Door32Sys(lines));
         s.env["TARNWICK_COM1"] = "fd:-1";
       },
       1, "port 1 is fd:-1, which names no descriptor", nullptr},
      {"unknown key",
       [](DoorDir& s) {
         s.extra_config = "SYSOPNAME=Ada\r\nbbsname=lower case\r\n; a comment=not a key\r\n";
         s.WriteConfig();
       },
       0, nullptr, "line 3: \"SYSOPNAME=Ada\" is not a key the door reads"},
      {"short drop file", [](DoorDir& s) { s.dir.MakeFile("DOOR.SYS", "COM0:\r\n38400\r\n"); }, 0,
       nullptr, "has 2 lines, the door reads up to line 21"},
      {"list missing: the caller's own text",
       [](DoorDir& s) { unlink(s.dir.Host("LISTS/GAMES.BBS").c_str()); }, 1,
       "callers who choose it get \"Sorry ... that file is unavailable - please tell the "
       "SYSOP.\"",
       nullptr},
      {"log in a directory that is missing",
       [](DoorDir& s) { s.log_file = s.dir.Host("gone/door.log"); }, 1,
       "the call cannot open its --log file: it stops at once with exit status 2 and "
       "\"tarnwick: cannot open the log file ",
       nullptr},
      {"log that is a directory",
       [](DoorDir& s) {
         s.dir.MakeDir("logs");
         s.log_file = s.dir.Host("logs");
       },
       1, "/logs for appending: Is a directory\"", nullptr},
      {"log that can be created", [](DoorDir& s) { s.log_file = s.dir.Host("door.log"); }, 0,
       nullptr, nullptr},
      // A COM0: DOOR.SYS is a local call, unless --stdio or --line makes it remote: then the
      // call has a port to open.
      {"a local DOOR.SYS made remote, with no port",
       [](DoorDir& s) {
         // Unsetting WCPORTID would not matter for the local DOOR.SYS alone. It becomes a problem
         // because reading.remote turns the same file into a remote call.
         s.env.erase("WCPORTID");
         s.reading.remote = true;
       },
       1, "the drop file is for a remote call but WCPORTID is not set", nullptr},
      {"minutes that are not a number",
       [](DoorDir& s) {
         DoorSysLines lines;
         lines.minutes = "sixty";
         s.dir.MakeFile("DOOR.SYS", DoorSys(lines));
       },
       0, nullptr,
       "DOOR.SYS line 19 \"sixty\" is not a number: the door reads the minutes left as 0"},
      {"page length that is not a number",
       [](DoorDir& s) {
         DoorSysLines lines;
         lines.page_length = "X";
         s.dir.MakeFile("DOOR.SYS", DoorSys(lines));
       },
       0, nullptr, "DOOR.SYS line 21 \"X\" is not a number: the door reads the page length"},
      {"DOOR32.SYS with no minutes left",
       [](DoorDir& s) {
         unlink(s.dir.Host("DOOR.SYS").c_str());
         Door32Lines lines;
         lines.minutes = "0";
         s.dir.MakeFile("DOOR32.SYS", Door32Sys(lines));
       },
       1, "ends at its first prompt with \" Sorry, ", nullptr},
      {"LISTPATH too short",
       [](DoorDir& s) {
         // This second LISTPATH= line has two characters after the =, one too few, so it is
         // ignored. The good line before it stays in force, the lists are still found, and the
         // status is 0.
         s.extra_config = "LISTPATH=C:\r\n";
         s.WriteConfig();
       },
       0, nullptr,
       "\"LISTPATH=C:\" is too short: the door reads a LISTPATH= line only when it has at least 3 "
       "characters after the =, and ignores this one; write the drive and directory of the "
       "lists, as LISTPATH=C:\\LISTS"},
      {"a character set the door does not take",
       [](DoorDir& s) {
         // The set-up is made remote on /dev/null first. The unknown character set then gives only
         // a note, as the door falls back to cp437.
         s.RemoteOn("/dev/null");
         s.env["TARNWICK_CHARSET"] = "latin1";
       },
       0, nullptr, "TARNWICK_CHARSET=latin1 is not cp437, utf8 (or utf-8) or auto: the door sends "
                   "cp437"},
      {"CTSCHECK too short",
       [](DoorDir& s) {
         // One character after the = where two are needed, so the line is ignored as if it were
         // not there.
         s.extra_config = "CTSCHECK=N\r\n";
         s.WriteConfig();
       },
       0, nullptr, "\"CTSCHECK=N\" is too short: the door reads a CTSCHECK= line only when it "
                   "has at least 2 characters after the =, and ignores this one; write "
                   "CTSCHECK=YES or CTSCHECK=NO"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DoorDir setup;
    setup.WriteConfig();
    // Has to follow WriteConfig: cases such as "config missing" remove or replace the file it has
    // just written.
    c.arrange(setup);
    std::string report;
    EXPECT_EQ(RunCheck(setup, report), c.status) << report;
    const std::vector<std::string> problems = LinesStarting(report, "problem: ");
    if (c.problem == nullptr) {
      EXPECT_TRUE(problems.empty()) << report;
    } else {
      // Exactly one problem is allowed, so a mistake that sets off a second message fails too. The
      // ASSERT also keeps problems[0] from being read when there is none.
      ASSERT_EQ(problems.size(), 1u) << report;
      EXPECT_NE(problems[0].find(c.problem), std::string::npos) << report;
    }
    if (c.note != nullptr) {
      bool found = false;
      // Other notes may stand beside the one looked for, so a match in any of them is enough.
      for (const std::string& note : LinesStarting(report, "note: ")) {
        found = found || note.find(c.note) != std::string::npos;
      }
      EXPECT_TRUE(found) << report;
    }
    // The closing line must agree with the status and must appear once, for good and bad set-ups
    // alike.
    EXPECT_EQ(LinesStarting(report, c.status == 0 ? "ready: " : "not ready: ").size(), 1u)
        << report;
  }
}

TEST(CheckSetUp, ShowsEachBoardsListWithItsHostPathSizeDateAndLines) {
  DoorDir setup;
  setup.WriteConfig();
  // Set after the constructor has written the file, since writing it would give it the current
  // time again.
  ASSERT_TRUE(setup.dir.SetMtime("LISTS/UTILS.BBS", LocalTime(2026, 12, 24, 10, 15, 0)));
  std::string report;
  EXPECT_EQ(RunCheck(setup, report), 0) << report;
  // The size is that of the constructor's text with its line ends: 16 bytes for the ZIP.EXE line
  // and 17 for the ARJ.EXE line make 33.
  EXPECT_NE(
      report.find("board 1: Utilities\n  list UTILS.BBS -> " + setup.dir.Host("LISTS/UTILS.BBS") +
                  ": 33 bytes, 2026-12-24 10:15, 2 lines\n"),
      std::string::npos)
      << report;
  EXPECT_NE(report.find("LISTPATH: C:\\LISTS\\ -> " + setup.dir.Host("LISTS")), std::string::npos)
      << report;
  EXPECT_NE(report.find("  caller: Ada Lovelace (security 100)\n"), std::string::npos) << report;
  EXPECT_NE(report.find("  port: local call (COM0:)\n"), std::string::npos) << report;
  EXPECT_NE(report.find("  page length: 0 (no page prompt)\n"), std::string::npos) << report;
  EXPECT_NE(report.find("  colour: yes (DOOR.SYS line 20 \"GR\": COLOR, or a text holding GR or "
                        "RIP (upper case), gives colour)\n"),
            std::string::npos)
      << report;
}

// The check reads the drop file the call would read: the one named, else the first of DOOR.SYS,
// CALLINFO.BBS and DOOR32.SYS the door directory holds.
TEST(CheckSetUp, ReadsTheDropFileTheCallWouldRead) {
  struct Case {
    std::vector<std::string> present;
    std::string given;
    std::string want;
  };
  const Case cases[] = {
      {{"DOOR.SYS", "CALLINFO.BBS", "DOOR32.SYS"}, "", "DOOR.SYS"},
      {{"CALLINFO.BBS", "DOOR32.SYS"}, "", "CALLINFO.BBS"},
      {{"DOOR32.SYS"}, "", "DOOR32.SYS"},
      {{"DOOR.SYS", "CALLINFO.BBS", "DOOR32.SYS"}, "DOOR32.SYS", "DOOR32.SYS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given + " among " + ::testing::PrintToString(c.present));
    DoorDir setup;
    setup.WriteConfig();
    // Removes the constructor's DOOR.SYS, so the directory holds just the drop files listed in
    // present.
    unlink(setup.dir.Host("DOOR.SYS").c_str());
    for (const std::string& name : c.present) {
      setup.dir.MakeFile(name, name == "DOOR.SYS"       ? DoorSys({})
                               : name == "CALLINFO.BBS" ? CallinfoBbs({})
                                                        : Door32Sys({}));
    }
    setup.drop_file_name = c.given;
    std::string report;
    // The status is not looked at, because this test is only about which file was picked.
    RunCheck(setup, report);
    const std::vector<std::string> lines = LinesStarting(report, "drop file: ");
    ASSERT_EQ(lines.size(), 1u) << report;
    // The comma after the path makes sure the name ends there and is not just the start of a
    // longer one.
    EXPECT_EQ(lines[0].rfind("drop file: " + setup.dir.Host(c.want) + ",", 0), 0u) << lines[0];
  }
}

// A name is CP437 text: the log and the check show each byte as its CP437 character in UTF-8,
// so the UTF-8 bytes of NEL (C2h 85h) or CSI (C2h 9Bh) can neither split a log line nor drive
// the sysop's terminal; control bytes show as '?'.
TEST(CheckSetUp, ACallersNameShowsAsCp437TextInTheCheckAndTheLog) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string shown;
  };
  // Some strings are split in two because a hex escape takes in every hex digit that follows:
  // without the split, the B of "Bo" would become part of \x85. In CP437, C2h is a box corner
  // piece and 85h is an a with a grave accent, so the two bytes show as two characters, not as one
  // control.
  const Case cases[] = {
      {"U+0085 in UTF-8", "Ann\xC2\x85" "Bo", "Ann\u252C\u00E0Bo"},
      {"U+009B in UTF-8", "\xC2\x9B" "2J", "\u252C\u00A22J"},
      {"ESC", "A\x1b[2Jb", "A?[2Jb"},
      {"CR", "A\rB", "A?B"},
      {"LF", "A\nB", "A?B"},
      {"DEL", "A\x7f" "B", "A?B"},
      {"CP437 letters", "Jos\x82 M\x81ller \x9a", "Jos\u00E9 M\u00FCller \u00DC"},
      {"box and blank", "\xCD\xFF", "\u2550\u00A0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> logged;
    {
      // The capture lives only inside this block, so logged holds just the one call record and
      // nothing from the check that follows.
      SessionLogCapture capture([&logged](const std::string& line) { logged.push_back(line); });
      CallFacts facts;
      facts.caller = c.bytes;
      facts.end.kind = CallEnd::Kind::kNormal;
      SessionLine(CallRecordText(facts));
    }
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(" call caller=\"" + c.shown + "\" ended=normal"), std::string::npos)
        << logged[0];
    // A drop file's line cannot hold its own line ends.
    if (c.bytes.find_first_of("\r\n") != std::string::npos) continue;
    DoorDir setup;
    setup.WriteConfig();
    DoorSysLines lines;
    lines.caller = c.bytes;
    setup.dir.MakeFile("DOOR.SYS", DoorSys(lines));
    std::string report;
    RunCheck(setup, report);
    // Compares whole lines, so there must be a single caller line with nothing before or after the
    // expected text.
    EXPECT_EQ(LinesStarting(report, "  caller: "),
              std::vector<std::string>{"  caller: " + c.shown + " (security 100)"});
  }
}

// A list directory the door's user may not read or search shows the board menu's lookup no
// entry, as a missing list does: the check tells the two apart.
TEST(CheckSetUp, AListDirectoryTheDoorCannotReadIsNotAMissingList) {
  // Root passes the permission bits, so taking them away would not produce the error this test
  // needs.
  if (geteuid() == 0) GTEST_SKIP() << "root may read every directory";
  DoorDir setup;
  setup.WriteConfig();
  ASSERT_EQ(chmod(setup.dir.Host("LISTS").c_str(), 0), 0);
  std::string report;
  EXPECT_EQ(RunCheck(setup, report), 1) << report;
  // Given back before the first ASSERT, which would leave the test at once. Otherwise a failure
  // would leave behind a directory that cannot be entered to clean it up.
  chmod(setup.dir.Host("LISTS").c_str(), 0755);
  const std::vector<std::string> problems = LinesStarting(report, "problem: ");
  ASSERT_EQ(problems.size(), 2u) << report;  // both boards
  EXPECT_NE(problems[0].find("board 1's list directory " + setup.dir.Host("LISTS") +
                             " cannot be read by the door's user (Permission denied): callers "
                             "who choose it get \"Sorry ... that file is unavailable"),
            std::string::npos)
      << report;
}

// The caller's name is the one the call would use: --alias takes the drop file's alias.
TEST(CheckSetUp, ShowsTheAliasAsTheCallersNameWithAlias) {
  DoorDir setup;
  setup.WriteConfig();
  DoorSysLines lines;
  lines.alias = "Countess";
  setup.dir.MakeFile("DOOR.SYS", DoorSys(lines));
  std::string report;
  EXPECT_EQ(RunCheck(setup, report), 0) << report;
  EXPECT_NE(report.find("  caller: Ada Lovelace (security 100)\n"), std::string::npos) << report;
  setup.reading.use_alias = true;
  // Without this, a search after the second run could find text left over from the first.
  report.clear();
  EXPECT_EQ(RunCheck(setup, report), 0) << report;
  EXPECT_NE(report.find("  caller: Countess (security 100) (--alias"), std::string::npos) << report;
}

// The configuration's names are CP437 text, shown as their characters: no byte of them is a
// control of the sysop's terminal (9Bh is a CSI to some), and a box or an accent reads as one.
TEST(CheckSetUp, ConfigurationNamesShowAsTheirCp437Characters) {
  DoorDir setup;
  // Replaces both default boards with one. The split before "2J" keeps the 2 out of the hex
  // escape.
  setup.config_lists = "BOARDNAME=Caf\x82 \x9b" "2J\r\nBOARDFILE=UTILS.BBS\r\n";
  // This BBSNAME= comes after the one WriteConfig puts first, and the later one is shown. The
  // SYSOP line is no known key and holds a raw 9Bh, so text quoted from the configuration is
  // covered by the byte searches below as well.
  setup.extra_config = "BBSNAME=\xcd\xcd Harbour \x85\r\nSYSOP\x9b=x\r\n";
  setup.WriteConfig();
  std::string report;
  RunCheck(setup, report);
  EXPECT_NE(report.find("BBSNAME: \u2550\u2550 Harbour \u00e0\n"), std::string::npos) << report;
  EXPECT_NE(report.find("board 1: Caf\u00e9 \u00a22J\n"), std::string::npos) << report;
  // Searches for the raw bytes. The UTF-8 forms of the characters expected here contain neither
  // 9Bh nor 85h, so a hit means a byte got through unconverted.
  EXPECT_EQ(report.find('\x9b'), std::string::npos) << report;
  EXPECT_EQ(report.find('\x85'), std::string::npos) << report;
}

// A line another door holds (an flock on the device, as the serial kit takes) is named with the
// process that holds it; a free one can be opened now.
TEST(CheckSetUp, NamesWhoHoldsPortOnesLine) {
  int master = -1;
  int slave = -1;
  char name[256];
  // A pseudo-terminal stands in for the serial line: name receives the path of its slave side,
  // which goes into the set-up as the device of port 1. Both ends stay open until the end of the
  // test.
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  DoorDir setup;
  setup.WriteConfig();
  setup.RemoteOn(name);
  std::string report;
  EXPECT_EQ(RunCheck(setup, report), 0) << report;
  EXPECT_NE(
      report.find(std::string("port 1's line ") + name + ": a terminal line, can be opened now"),
      std::string::npos)
      << report;

  // An flock belongs to the open file, not to the process. Opened separately here, the line counts
  // as held by someone else even for a check running in this same process, and so the pid in the
  // report is our own. O_NOCTTY keeps the line from becoming the test's controlling terminal.
  const int holder = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // LOCK_NB makes the call fail at once, rather than wait, if the line is still locked after the
  // first check.
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  report.clear();
  EXPECT_EQ(RunCheck(setup, report), 1) << report;
  const std::vector<std::string> problems = LinesStarting(report, "problem: ");
  ASSERT_EQ(problems.size(), 1u) << report;
  EXPECT_NE(problems[0].find(std::string(name) + " is held by pid " + std::to_string(getpid())),
            std::string::npos)
      << report;
  close(holder);
  close(slave);
  close(master);
}

}  // namespace
}  // namespace tarnwick
