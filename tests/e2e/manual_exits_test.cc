// Every exit text the manual page quotes is one the door shows where the page says: the
// DIAGNOSTICS list on the sysop's side only (here the plain-text log of the local screen), and
// the closing paragraph's texts in the caller's bytes too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/door_process.h"
#include "fakes/door_files.h"

namespace tarnwick {
namespace {

struct QuotedText {
  std::string pattern;  // a regular expression: the fixed pieces, anything for the variables
  std::string shown;    // the text as the page shows it, for messages
  bool to_caller;       // the caller gets it too
};

// The arguments of a man macro line: words, or "quoted words", with \- as '-'.
std::vector<std::string> MacroArguments(const std::string& line) {
  std::vector<std::string> args;
  std::string arg;
  bool quoted = false;
  bool in_arg = false;
  for (size_t i = line.find(' '); i != std::string::npos && i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      quoted = !quoted;
      in_arg = true;
    } else if (c == ' ' && !quoted) {
      if (in_arg) args.push_back(arg);
      arg.clear();
      in_arg = false;
    } else if (c == '\\' && i + 1 < line.size() && line[i + 1] == '-') {
      arg += '-';
      ++i;
      in_arg = true;
    } else {
      arg += c;
      in_arg = true;
    }
  }
  if (in_arg) args.push_back(arg);
  return args;
}

std::string RegexQuote(const std::string& text) {
  static const std::string kSpecial = R"(\^$.|?*+()[]{})";
  std::string out;
  for (char c : text) {
    if (kSpecial.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// Alternating fixed and variable pieces, starting with the fixed one at `first_fixed`.
QuotedText FromPieces(const std::vector<std::string>& pieces, size_t first_fixed, bool to_caller) {
  QuotedText text{"", "", to_caller};
  for (size_t i = first_fixed; i < pieces.size(); ++i) {
    const bool fixed = (i - first_fixed) % 2 == 0;
    if (pieces[i] == "\\(rq" || pieces[i] == "\\(rq,") break;
    text.pattern += fixed ? RegexQuote(pieces[i]) : "[^\\n]+";
    text.shown += fixed ? pieces[i] : "<" + pieces[i] + ">";
  }
  return text;
}

// The quoted exit texts of the manual page's DIAGNOSTICS section.
std::vector<QuotedText> ManualPageExits() {
  const std::string page = ReadFile(std::string(TARNWICK_SOURCE_DIR) + "/docs/tarnwick.1");
  const size_t start = page.find("\n.SH DIAGNOSTICS\n");
  const size_t end = page.find("\n.SH ", start + 1);
  std::vector<QuotedText> texts;
  if (start == std::string::npos) return texts;
  std::string previous;
  size_t at = start + 1;
  while (at < end) {
    const size_t eol = page.find('\n', at);
    const std::string line = page.substr(at, eol - at);
    at = eol + 1;
    const bool after_tag = previous == ".TP" || previous == ".TQ";
    previous = line;
    if (after_tag && (line.rfind(".B ", 0) == 0 || line.rfind(".BI ", 0) == 0)) {
      texts.push_back(FromPieces(MacroArguments(line), 0, false));
    } else if (line.rfind(".RB \\(lq ", 0) == 0) {
      texts.push_back(FromPieces(MacroArguments(line), 1, true));
    }
  }
  return texts;
}

const std::string kConfig =
    "BBSNAME=Exit Board\r\nLISTPATH=C:\\LISTS\r\nBOARDNAME=Only board\r\nBOARDFILE=FILES.BBS\r\n";

// What the door showed in one call: its local screen's plain-text log and the caller's bytes.
struct Shown {
  std::string local;
  std::string caller;
};

struct Scenario {
  const char* starts;  // the exit text it shows begins so
  std::function<Shown()> run;
};

DoorSysLines RemoteCaller() {
  DoorSysLines lines;
  lines.port = "COM1:";
  lines.graphics = "NG";
  return lines;
}

// A remote call on a pty line with `config` and a DOOR.SYS; `play` is the caller's part.
Shown RemoteCall(const std::string& config, const std::vector<std::string>& env,
                 const std::function<void(TempDir&, DoorProcess&)>& play,
                 const std::function<void(TempDir&)>& arrange = nullptr) {
  TempDir dir;
  if (!config.empty()) dir.MakeFile("TARNWICK.CFG", config);
  dir.MakeDir("lists");
  dir.MakeFile("lists/files.bbs", "ZIP.EXE  a zip\r\n");
  dir.MakeFile("DOOR.SYS", DoorSys(RemoteCaller()));
  if (arrange) arrange(dir);
  std::vector<std::string> all = {"TARNWICK_DRIVE_C=" + dir.path(), "WCPORTID=1", "WCIRQID=4"};
  all.insert(all.end(), env.begin(), env.end());
  DoorProcess door({dir.path(), all, /*console=*/false, /*line=*/true});
  if (play) play(dir, door);
  EXPECT_EQ(door.WaitExit(20), 0);
  return {door.ConsoleBytes(), door.CallerBytes()};
}

void AtBoardMenu(DoorProcess& door) {
  ASSERT_TRUE(door.WaitForCaller(" Your choice: "));
  ASSERT_TRUE(door.WaitUntilWaitingForInput(DoorProcess::Input::kLine));
}

// A remote DOOR.SYS call with no WCPORTID, no WCIRQID and no console.
Shown RemoteCallWithNoPort() {
  TempDir dir;
  dir.MakeFile("TARNWICK.CFG", kConfig);
  dir.MakeFile("DOOR.SYS", DoorSys(RemoteCaller()));
  DoorProcess door({dir.path(), {}, /*console=*/false});
  EXPECT_EQ(door.WaitExit(20), 0);
  return Shown{door.ConsoleBytes(), door.CallerBytes()};
}

const Scenario kScenarios[] = {
    {" Unable to locate configuration file.", [] { return RemoteCall("", {}, nullptr); }},
    {" Configuration file in wrong format.",
     [] { return RemoteCall("LISTPATH=\\LISTS\r\n", {}, nullptr); }},
    {" Unable to locate DOOR.SYS file.",
     [] {
       return RemoteCall(kConfig, {}, nullptr,
                         [](TempDir& dir) { unlink(dir.Host("DOOR.SYS").c_str()); });
     }},
    {" Unable to initialize FOSSIL port.",
     [] {
       TempDir dir;
       dir.MakeFile("TARNWICK.CFG", kConfig + "FOSSIL=Y\r\n");
       dir.MakeFile("DOOR.SYS", DoorSys(RemoteCaller()));
       DoorProcess door({dir.path(),
                         {"WCPORTID=1", "WCIRQID=4", "TARNWICK_COM1=/nonexistent/tty"},
                         /*console=*/false});
       EXPECT_EQ(door.WaitExit(20), 0);
       return Shown{door.ConsoleBytes(), door.CallerBytes()};
     }},
    // A remote call without WCPORTID and WCIRQID: no line is opened, and the call ends at its
    // first key wait, since no key can come.
    {"Environment variable WC", RemoteCallWithNoPort},
    {" No line and no keyboard: ", RemoteCallWithNoPort},
    // A DOOR32.SYS telnet call that names no descriptor, with nothing else for port 1.
    {" Unable to open the caller's line",
     [] {
       TempDir dir;
       dir.MakeFile("TARNWICK.CFG", kConfig);
       Door32Lines lines;
       lines.comm_type = "2";
       lines.descriptor = "-1";
       dir.MakeFile("DOOR32.SYS", Door32Sys(lines));
       DoorProcess door({dir.path(), {}, /*console=*/false});
       EXPECT_EQ(door.WaitExit(20), 0);
       return Shown{door.ConsoleBytes(), door.CallerBytes()};
     }},
    {" Carrier lost ... returning to main menu.",
     [] {
       return RemoteCall(kConfig, {}, [](TempDir&, DoorProcess& door) {
         AtBoardMenu(door);
         door.HangUpLine();
       });
     }},
    {" No key for ", [] { return RemoteCall(kConfig, {"TARNWICK_IDLE_MINUTES=0.02"}, nullptr); }},
    // A TARNWICK.CFG that is a directory: found, but it cannot be read.
    {"Error type: ",
     [] {
       return RemoteCall("", {}, nullptr,
                         [](TempDir& dir) { mkdir(dir.Host("TARNWICK.CFG").c_str(), 0755); });
     }},
    // A list that is a FIFO: found in the list directory, but it cannot be opened as a file.
    {" Unable to open list file ",
     [] {
       return RemoteCall(
           kConfig, {},
           [](TempDir&, DoorProcess& door) {
             AtBoardMenu(door);
             ASSERT_TRUE(door.SendFromCaller("1\r"));
             ASSERT_TRUE(door.WaitForCaller(" Your choice: ", 10, 2));
             ASSERT_TRUE(door.SendFromCaller("K"));
             ASSERT_TRUE(door.WaitForCaller(" Enter Key Word to search for: "));
             ASSERT_TRUE(door.SendFromCaller("zip\r"));
           },
           [](TempDir& dir) {
             unlink(dir.Host("lists/files.bbs").c_str());
             mkfifo(dir.Host("lists/files.bbs").c_str(), 0644);
           });
     }},
    {"  Returning to main menu.",
     [] {
       return RemoteCall(kConfig, {}, [](TempDir&, DoorProcess& door) {
         AtBoardMenu(door);
         ASSERT_TRUE(door.SendFromCaller("0\r"));
       });
     }},
    // A DOOR32.SYS call with no minutes left ends at its first key wait.
    {" Sorry, ",
     [] {
       return RemoteCall(kConfig, {}, nullptr, [](TempDir& dir) {
         unlink(dir.Host("DOOR.SYS").c_str());
         Door32Lines lines;
         lines.comm_type = "1";
         lines.minutes = "0";
         lines.emulation = "0";
         dir.MakeFile("DOOR32.SYS", Door32Sys(lines));
       });
     }},
};

TEST(ManualExits, EveryQuotedExitTextIsShownWhereThePageSays) {
  const std::vector<QuotedText> texts = ManualPageExits();
  ASSERT_GE(texts.size(), 10u) << "the manual page's DIAGNOSTICS section was not found";
  for (const QuotedText& text : texts) {
    SCOPED_TRACE(text.shown);
    const Scenario* scenario = nullptr;
    for (const Scenario& candidate : kScenarios) {
      if (text.shown.rfind(candidate.starts, 0) == 0) scenario = &candidate;
    }
    ASSERT_NE(scenario, nullptr) << "the manual page quotes an exit text no scenario shows";
    const Shown shown = scenario->run();
    const std::regex pattern(text.pattern);
    EXPECT_TRUE(std::regex_search(shown.local, pattern)) << shown.local;
    EXPECT_EQ(std::regex_search(shown.caller, pattern), text.to_caller) << shown.caller;
  }
}

}  // namespace
}  // namespace tarnwick
