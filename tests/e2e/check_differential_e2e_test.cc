// `tarnwick --check` against the call itself: each set-up, sound or broken, is checked and then
// called with the same options and environment, on a console or as a caller on a socket. The
// check says ready exactly when the call reaches the board menu and a search shows the list,
// and every text a problem quotes is a text that call showed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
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

// A set-up: the door directory, the options and the environment both runs get, and where the
// caller is.
struct Trial {
  enum class Caller {
    kConsole,  // a local call: the sysop's keyboard and screen
    kStdio,    // a socket on the door's standard input and output
    kFd5,      // a socket the door inherits as descriptor 5
  };
  TempDir dir;
  TempDir out;  // what the call writes outside the door directory
  std::vector<std::string> args;
  std::vector<std::string> env;
  Caller caller = Caller::kConsole;
  // A program and its words that run the door as another user (the board's); empty: as this
  // process.
  std::vector<std::string> run_as;

  Trial() {
    WriteConfig("LISTPATH=C:\\LISTS\r\n");
    dir.MakeDir("lists");
    dir.MakeFile("lists/FILES.BBS", "ZIP.EXE      makes zip files\r\nARJ.EXE      an arj\r\n");
    dir.MakeFile("DOOR.SYS", DoorSys({}));
    env = {"TARNWICK_DRIVE_C=" + dir.path()};
  }
  void WriteConfig(const std::string& extra) const {
    dir.MakeFile("TARNWICK.CFG", "BBSNAME=Test Board\r\n" + extra +
                                     "BOARDNAME=Utilities\r\nBOARDFILE=FILES.BBS\r\n");
  }
  void DoorSysOn(const std::string& port) const {
    DoorSysLines lines;
    lines.port = port;
    dir.MakeFile("DOOR.SYS", DoorSys(lines));
  }
  void Door32(const Door32Lines& lines) const {
    unlink(dir.Host("DOOR.SYS").c_str());
    dir.MakeFile("DOOR32.SYS", Door32Sys(lines));
  }
};

struct Verdict {
  int status = -1;
  std::string output;
  std::vector<std::string> problems;
};

Verdict RunTheCheck(const Trial& setup) {
  Verdict verdict;
  std::vector<std::string> argv = setup.run_as;
  argv.insert(argv.end(), {TARNWICK_BIN, "--check"});
  argv.insert(argv.end(), setup.args.begin(), setup.args.end());
  std::vector<std::string> env = setup.env;
  env.push_back("PATH=/usr/bin:/bin");
  verdict.status = RunCommand(argv, env, setup.dir.path(), verdict.output);
  std::istringstream lines(verdict.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("problem: ", 0) == 0) verdict.problems.push_back(line);
  }
  return verdict;
}

// What the call did: whether a search showed the list, and everything the console, the caller
// and standard error were shown.
struct Outcome {
  bool searched = false;
  std::string shown;
  std::string before_hang_up;  // what was shown when the test stopped driving the call
};

// The texts that tell where the call is after the caller chose board 1.
const std::vector<std::string> kAfterChoosing = {
    "Search by Key Word", "Sorry ... that file is unavailable", " Unable to open list file",
    " Unable to find the list"};

// The steps of a call, over either kind of caller: wait for one of some texts (or the end),
// answer once the door waits.
struct Driver {
  std::function<int(const std::vector<std::string>&, int min_count)> wait_any;
  std::function<bool(const std::string&)> answer;

  // Board 1, a key-word search for "zip": true when the search shows the list's header.
  bool Search() {
    if (wait_any({" Your choice: "}, 1) != 0) return false;
    if (!answer("1\r")) return false;
    std::vector<std::string> after = kAfterChoosing;
    after.push_back(" Your choice: ");  // the board menu again: nothing to search
    const int where = wait_any(after, 2);
    if (where != 0) return false;
    if (!answer("k")) return false;
    if (wait_any({" Enter Key Word to search for: "}, 1) != 0) return false;
    if (!answer("zip\r")) return false;
    return wait_any({"File List from: "}, 1) == 0;
  }
};

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

constexpr double kStepSeconds = 30;

Outcome CallAtTheConsole(const Trial& setup) {
  DoorProcess::Options options{setup.dir.path(), setup.env, /*console=*/true, /*line=*/false};
  options.args = setup.args;
  if (!setup.run_as.empty()) {
    options.program = setup.run_as[0];
    options.args.assign(setup.run_as.begin() + 1, setup.run_as.end());
    options.args.push_back(TARNWICK_BIN);
    options.args.insert(options.args.end(), setup.args.begin(), setup.args.end());
  }
  DoorProcess door(options);
  bool ended = false;
  size_t mark = 0;  // the console's bytes before the last answer
  Driver driver;
  driver.wait_any = [&](const std::vector<std::string>& texts, int) {
    int found = -1;
    WaitUntil(
        [&] {
          // What the console got since the last answer, as bytes and as the screen shows it.
          const std::string bytes = door.ConsoleBytes();
          const std::string since = bytes.substr(std::min(mark, bytes.size()));
          const std::string screen = door.ScreenText();
          for (size_t i = 0; i < texts.size(); ++i) {
            // The board menu again counts only when sent again (the old one is still shown).
            const bool again = texts[i] == " Your choice: " && mark > 0;
            if (since.find(texts[i]) != std::string::npos ||
                (!again && screen.find(texts[i]) != std::string::npos)) {
              found = static_cast<int>(i);
              return true;
            }
          }
          ended = ended || door.WaitExit(0) != -1;
          return ended;
        },
        kStepSeconds);
    return found;
  };
  driver.answer = [&](const std::string& keys) {
    if (ended) return false;
    mark = door.ConsoleBytes().size();
    return door.TypeAtConsole(keys, kStepSeconds);
  };
  Outcome outcome;
  outcome.searched = driver.Search();
  outcome.before_hang_up = door.ScreenText() + "\n" + door.ConsoleBytes();
  if (!ended) door.Signal(SIGTERM);
  door.WaitExit(kStepSeconds);
  outcome.shown = door.ScreenText() + "\n" + door.ConsoleBytes();
  return outcome;
}

Outcome CallOnASocket(const Trial& setup) {
  int fds[2];
  EXPECT_TRUE(SocketPair(fds));
  CallerEnd caller(fds[0]);
  const FileId line = FileIdOfDescriptor(fds[1]);
  BoardProcess::Options options;
  options.args = setup.args;
  options.env = setup.env;
  options.dir = setup.dir.path();
  options.stderr_path = setup.out.Host("door.err");
  options.connection = fds[1];
  options.inherit_as = setup.caller == Trial::Caller::kFd5 ? 5 : -1;
  BoardProcess door(options);
  close(fds[1]);
  Driver driver;
  driver.wait_any = [&](const std::vector<std::string>& texts, int min_count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      const std::string& got = caller.received();
      for (size_t i = 0; i < texts.size(); ++i) {
        if (Count(got, texts[i]) >= (texts[i] == " Your choice: " ? min_count : 1)) {
          return static_cast<int>(i);
        }
      }
      if (std::chrono::steady_clock::now() > deadline) return -1;
      if (door.Ended()) {
        // What the door sent before it ended is still to be read once.
        if (!caller.WaitClosed(5)) return -1;
        for (size_t i = 0; i < texts.size(); ++i) {
          if (Count(caller.received(), texts[i]) >= 1) return static_cast<int>(i);
        }
        return -1;
      }
      (void)caller.WaitFor(texts[0], 0.05);  // reads what has come
    }
  };
  driver.answer = [&](const std::string& bytes) {
    if (!WaitUntilWaitingToRead(door.pid(), line, kStepSeconds)) return false;
    caller.Send(bytes);
    return true;
  };
  Outcome outcome;
  outcome.searched = driver.Search();
  outcome.before_hang_up = caller.received() + "\n" + ReadFile(setup.out.Host("door.err"));
  if (!door.Ended()) caller.Close();
  door.WaitExit(kStepSeconds);
  outcome.shown = caller.received() + "\n" + ReadFile(setup.out.Host("door.err"));
  return outcome;
}

// Every text a problem line quotes, between double quotes.
std::vector<std::string> QuotedTexts(const std::string& problem) {
  std::vector<std::string> quoted;
  for (size_t open = problem.find('"'); open != std::string::npos;) {
    const size_t close = problem.find('"', open + 1);
    if (close == std::string::npos) break;
    quoted.push_back(problem.substr(open + 1, close - open - 1));
    open = problem.find('"', close + 1);
  }
  return quoted;
}

// A line of the table: the text cut to `width`.
std::string Cell(const std::string& text, size_t width) {
  std::string cell = text.size() > width ? text.substr(0, width - 3) + "..." : text;
  cell.resize(width, ' ');
  return cell;
}

// The last of the texts that tell how the call went, for the table.
std::string WhatTheCallShowed(const Outcome& outcome) {
  if (outcome.searched) return "searched: File List from: Utilities";
  const char* endings[] = {" Unable to locate configuration file.",
                           " Configuration file in wrong format.",
                           " Unable to locate DOOR.SYS file.",
                           " Unable to open the caller's line - add --stdio or --line.",
                           "Sorry ... that file is unavailable - please tell the SYSOP.",
                           " Unable to open list file",
                           " Unable to find the list you selected.",
                           "your time has expired for this call.",
                           "tarnwick: cannot open the log file",
                           "Environment variable WCPORTID is missing - SEE DOC",
                           " Carrier lost ... returning to main menu.",
                           " Your choice: "};
  std::string last = "nothing";
  size_t last_at = 0;
  for (const char* ending : endings) {
    const size_t at = outcome.before_hang_up.rfind(ending);
    if (at != std::string::npos && (last == "nothing" || at > last_at)) {
      last = ending;
      last_at = at;
    }
  }
  if (last == " Your choice: ") return "the board menu, no search";
  return last;
}

constexpr char kSetpriv[] = "/usr/bin/setpriv";

struct Row {
  const char* name;
  std::function<void(Trial&)> arrange;
  // Root reads and writes every file: the row runs as nobody then (the console rows only).
  bool needs_permissions = false;
  // Texts both must show besides: in the check's report, and in what the call showed.
  std::string check_shows = "";
  std::string call_shows = "";
};

TEST(CheckDifferentialE2E, TheCheckSaysReadyExactlyWhenTheCallSearchesAndQuotesWhatItShows) {
  const Row rows[] = {
      {"sound: a local call", [](Trial&) {}},
      {"sound: the list named in another case on disk",
       [](Trial& s) {
         rename(s.dir.Host("lists/FILES.BBS").c_str(), s.dir.Host("lists/files.bbs").c_str());
       }},
      {"sound: an empty list",
       [](Trial& s) { s.dir.MakeFile("lists/FILES.BBS", ""); }},
      {"sound: --log in a directory the door may write",
       [](Trial& s) { s.args = {"--log", s.out.Host("door.log")}; }},
      {"sound: DOOR.SYS minutes are text (a note)",
       [](Trial& s) {
         DoorSysLines lines;
         lines.minutes = "sixty";
         s.dir.MakeFile("DOOR.SYS", DoorSys(lines));
       }},
      {"sound: LISTPATH=C: too short, the lists in the door directory",
       [](Trial& s) {
         s.WriteConfig("LISTPATH=C:\r\n");
         s.dir.MakeFile("FILES.BBS", "ZIP.EXE      makes zip files\r\n");
       }},
      {"sound: CTSCHECK=N too short (a note)",
       [](Trial& s) { s.WriteConfig("LISTPATH=C:\\LISTS\r\nCTSCHECK=N\r\n"); }},
      {"sound: --stdio with a remote DOOR.SYS",
       [](Trial& s) {
         s.DoorSysOn("COM1:");
         s.args = {"--stdio"};
         s.caller = Trial::Caller::kStdio;
       }},
      {"sound: --stdio with a COM0: DOOR.SYS",
       [](Trial& s) {
         s.args = {"--stdio"};
         s.caller = Trial::Caller::kStdio;
       }},
      {"sound: --line fd:5 with a DOOR.SYS and no environment",
       [](Trial& s) {
         s.DoorSysOn("COM1:");
         s.args = {"--line", "fd:5"};
         s.caller = Trial::Caller::kFd5;
       }},
      {"sound: DOOR32.SYS telnet, --stdio --alias --charset utf-8",
       [](Trial& s) {
         Door32Lines lines;
         lines.comm_type = "2";
         lines.descriptor = "-1";
         lines.alias = "Countess";
         s.Door32(lines);
         s.args = {"--stdio", "--alias", "--charset", "utf-8"};
         s.caller = Trial::Caller::kStdio;
       },
       false, "  caller: Countess (security 30)", " Welcome, Countess, to "},
      {"broken: no TARNWICK.CFG",
       [](Trial& s) { unlink(s.dir.Host("TARNWICK.CFG").c_str()); }},
      {"broken: LISTPATH without a drive",
       [](Trial& s) { s.WriteConfig("LISTPATH=\\LISTS\r\n"); }},
      {"broken: no drop file", [](Trial& s) { unlink(s.dir.Host("DOOR.SYS").c_str()); }},
      {"broken: the named drop file is missing",
       [](Trial& s) { s.args = {s.out.Host("DOOR.SYS")}; }},
      {"broken: the list is missing",
       [](Trial& s) { unlink(s.dir.Host("lists/FILES.BBS").c_str()); }},
      {"broken: LISTPATH names no directory",
       [](Trial& s) { s.WriteConfig("LISTPATH=C:\\NOWHERE\r\n"); }},
      {"broken: the list is a directory",
       [](Trial& s) {
         unlink(s.dir.Host("lists/FILES.BBS").c_str());
         s.dir.MakeDir("lists/FILES.BBS");
       }},
      {"broken: the list directory cannot be read",
       [](Trial& s) { chmod(s.dir.Host("lists").c_str(), 0); }, true},
      // The caller on a socket sees the board menu sent again; a console redraws nothing.
      {"broken: the board has no BOARDFILE=",
       [](Trial& s) {
         s.dir.MakeFile("TARNWICK.CFG", "BBSNAME=Test Board\r\nBOARDNAME=Utilities\r\n");
         s.args = {"--stdio"};
         s.caller = Trial::Caller::kStdio;
       }},
      {"broken: TARNWICK.CFG names no board",
       [](Trial& s) {
         s.dir.MakeFile("TARNWICK.CFG", "BBSNAME=Test Board\r\nLISTPATH=C:\\LISTS\r\n");
         s.args = {"--stdio"};
         s.caller = Trial::Caller::kStdio;
       }},
      {"broken: --log in a missing directory",
       [](Trial& s) { s.args = {"--log", s.out.Host("gone/door.log")}; }},
      {"broken: --log in a directory the door may not write",
       [](Trial& s) {
         s.out.MakeDir("locked");
         chmod(s.out.Host("locked").c_str(), 0555);
         s.args = {"--log", s.out.Host("locked/door.log")};
       },
       true},
      {"broken: --log names a directory",
       [](Trial& s) { s.args = {"--log", s.out.path()}; }},
      {"broken: a remote DOOR.SYS with no WCPORTID and no --stdio",
       [](Trial& s) {
         s.DoorSysOn("COM1:");
         s.caller = Trial::Caller::kStdio;
       }},
      {"broken: port 1's device does not exist",
       [](Trial& s) {
         s.DoorSysOn("COM1:");
         s.env.push_back("WCPORTID=1");
         s.env.push_back("WCIRQID=4");
         s.env.push_back("TARNWICK_COM1=" + s.out.Host("ttyNone"));
         s.caller = Trial::Caller::kStdio;
       }},
      {"broken: DOOR32.SYS with no minutes left",
       [](Trial& s) {
         Door32Lines lines;
         lines.comm_type = "2";
         lines.minutes = "0";
         s.Door32(lines);
         s.args = {"--stdio"};
         s.caller = Trial::Caller::kStdio;
       }},
      {"broken: DOOR32.SYS telnet call that hands no descriptor",
       [](Trial& s) {
         Door32Lines lines;
         lines.comm_type = "2";
         lines.descriptor = "-1";
         s.Door32(lines);
         s.caller = Trial::Caller::kStdio;
       }},
  };
  std::string table = "\n" + Cell("set-up", 62) + " | " + Cell("--check", 9) + " | " +
                      Cell("first problem", 70) + " | the call showed\n";
  int agreeing = 0;
  int run = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const bool as_nobody = row.needs_permissions && geteuid() == 0;
    if (as_nobody && access(kSetpriv, X_OK) != 0) {
      table += Cell(row.name, 62) + " | (skipped: root, and no setpriv to run it as nobody)\n";
      continue;
    }
    Trial setup;
    if (as_nobody) {
      // The board's user, who may enter the directories and read the files but owns nothing.
      setup.run_as = {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
      chmod(setup.dir.path().c_str(), 0755);
      chmod(setup.out.path().c_str(), 0755);
    }
    row.arrange(setup);
    const Verdict verdict = RunTheCheck(setup);
    const Outcome outcome = setup.caller == Trial::Caller::kConsole ? CallAtTheConsole(setup)
                                                                     : CallOnASocket(setup);
    ++run;
    const bool ready = verdict.status == 0;
    EXPECT_TRUE(verdict.status == 0 || verdict.status == 1) << verdict.output;
    EXPECT_EQ(ready, outcome.searched) << verdict.output << "\nthe call showed:\n" << outcome.shown;
    bool quotes_shown = true;
    for (const std::string& problem : verdict.problems) {
      for (const std::string& quoted : QuotedTexts(problem)) {
        const bool found = outcome.shown.find(quoted) != std::string::npos;
        quotes_shown = quotes_shown && found;
        EXPECT_TRUE(found) << "quoted, not shown: \"" << quoted << "\"\n"
                           << verdict.output << "\nthe call showed:\n"
                           << outcome.shown;
      }
    }
    EXPECT_NE(verdict.output.find(row.check_shows), std::string::npos) << verdict.output;
    EXPECT_NE(outcome.shown.find(row.call_shows), std::string::npos) << outcome.shown;
    if (ready == outcome.searched && quotes_shown) ++agreeing;
    table += Cell(row.name, 62) + " | " + Cell(ready ? "ready" : "not ready", 9) + " | " +
             Cell(verdict.problems.empty() ? "-" : verdict.problems[0].substr(9), 70) + " | " +
             WhatTheCallShowed(outcome) + "\n";
  }
  EXPECT_GE(run, 20);
  table += std::to_string(agreeing) + " of " + std::to_string(run) + " set-ups agree\n";
  std::fputs(table.c_str(), stdout);
}

}  // namespace
}  // namespace tarnwick
