// The caller's character set with real clients: stock telnet inside tmux (a UTF-8 terminal of
// today) calling the door through the sysop guide's socat recipe, with utf8 and with auto; and
// a raw socket, which answers no cursor-position request, with auto.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/input_wait_probe.h"
#include "e2e/tmux.h"
#include "fakes/temp_dir.h"
#include "line/terminal_probe.h"

namespace tarnwick {
namespace {

const std::string kSourceDir = TARNWICK_SOURCE_DIR;
const std::string kPath = "/usr/local/bin:/usr/bin:/bin";

std::string BuildDir() {
  std::string bin = TARNWICK_BIN;
  return bin.substr(0, bin.rfind('/'));
}

// A list with the PC's own characters in it: é (82h) and the box line │ (B3h).
const char kList[] =
    "ZAPARC21.ZIP  ZapArc v2.1 \xb3 archiver for the modem user\r\n"
    "CAFE.ZIP      Caf\x82 menu \xb3 a door for the BBS\r\n"
    "OTHER.ZIP     Something else entirely\r\n";

// A door directory for the guide's door-telnet.sh, with one board whose list is kList.
void MakeDoorDirectory(const TempDir& dir) {
  dir.MakeFile("TARNWICK.CFG",
               "BBSNAME=Byte Board\r\nLISTPATH=C:\\LISTS\r\n"
               "BOARDNAME=Utilities\r\nBOARDFILE=FILES.BBS\r\n");
  dir.MakeDir("lists");
  dir.MakeFile("lists/FILES.BBS", kList);
  const std::string script = ReadFile(kSourceDir + "/docs/examples/door-telnet.sh");
  dir.MakeFile("door-telnet.sh", script);
  ASSERT_EQ(chmod(dir.Host("door-telnet.sh").c_str(), 0755), 0);
  // The same for a caller on a raw socket: the line carries the bytes as they are.
  const std::string telnet_on = "export TARNWICK_TELNET=1";
  const size_t at = script.find(telnet_on);
  ASSERT_NE(at, std::string::npos);
  dir.MakeFile("door-raw.sh",
               std::string(script).replace(at, telnet_on.size(), "export TARNWICK_TELNET=0"));
  ASSERT_EQ(chmod(dir.Host("door-raw.sh").c_str(), 0755), 0);
  // And one that names the character set on the command line, as a board's door entry would.
  for (const char* charset : {"utf8", "auto"}) {
    const std::string options = "set -- --stdio";
    const size_t set_at = script.find(options);
    ASSERT_NE(set_at, std::string::npos);
    const std::string name = std::string("door-telnet-") + charset + ".sh";
    dir.MakeFile(name, std::string(script).replace(set_at, options.size(),
                                                   options + " --charset=" + charset));
    ASSERT_EQ(chmod(dir.Host(name).c_str(), 0755), 0);
  }
}

// socat accepting telnet callers for the guide's door-telnet.sh (or a variant of it), as the guide
// runs it, with TARNWICK_CHARSET set to `charset`.
class TelnetBoard {
 public:
  TelnetBoard(const TempDir& dir, const std::string& charset,
              const std::string& script = "door-telnet.sh",
              const std::vector<std::string>& more_env = {})
      : port_(FreeLoopbackPort()) {
    std::vector<std::string> env = {"PATH=" + BuildDir() + ":" + kPath, "HOME=/tmp",
                                    "TARNWICK_DRIVE_C=" + dir.path(),
                                    "TARNWICK_CHARSET=" + charset};
    env.insert(env.end(), more_env.begin(), more_env.end());
    socat_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"socat", "TCP-LISTEN:" + std::to_string(port_) + ",reuseaddr,fork",
                                 "EXEC:./" + script},
        env, dir.path(), dir.Host("socat.log"));
    // A telnet client tries to connect once: it must find socat listening.
    EXPECT_TRUE(WaitUntilListening(port_, 15)) << ReadFile(dir.Host("socat.log"));
  }
  ~TelnetBoard() {
    socat_->Signal(SIGTERM);
    socat_->WaitExit(10);
  }
  int port() const { return port_; }
  // The door serving the one caller, once it runs.
  pid_t Door() {
    pid_t door = -1;
    WaitUntil(
        [&] {
          for (pid_t pid : ProcessTree(socat_->pid())) {
            if (ReadFile("/proc/" + std::to_string(pid) + "/comm") == "tarnwick\n") door = pid;
          }
          return door > 0;
        },
        10);
    return door;
  }
  // Waits until the door waits for the caller's next key.
  bool DoorWaits() {
    const pid_t door = Door();
    return door > 0 && WaitUntilWaitingToRead(door, FileIdOfProcessDescriptor(door, 0), 10);
  }

 private:
  int port_;
  std::unique_ptr<ChildProcess> socat_;
};

bool HaveClients() {
  return !FindInPath("socat", kPath).empty() && !FindInPath("tmux", kPath).empty() &&
         !FindInPath("telnet", kPath).empty();
}

std::string Repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

class CharsetTmuxE2E : public ::testing::TestWithParam<const char*> {};

// The search screen of a UTF-8 caller: the header's rule as 79 ═, é and │ as themselves, the
// screen cleared before it, a Left arrow in the query taken out, and é typed reaching the door
// as 82h (the query café finds the café line).
TEST_P(CharsetTmuxE2E, TelnetInTmuxSeesThePcCharactersAndItsKeysWork) {
  if (!HaveClients()) GTEST_SKIP() << "socat, tmux or telnet is not installed";
  TempDir dir;
  MakeDoorDirectory(dir);
  // The character set from the command line; the environment says cp437.
  TelnetBoard board(dir, "cp437", std::string("door-telnet-") + GetParam() + ".sh");
  Tmux tmux(dir, "telnet 127.0.0.1 " + std::to_string(board.port()));
  ASSERT_TRUE(tmux.WaitForScreen(" Your choice:")) << tmux.Capture();
  const std::string first_screen = tmux.Capture();
  // With auto the question's marks were blanked before the first screen.
  EXPECT_EQ(first_screen.find("\xe2\x95\x90"), std::string::npos) << first_screen;
  EXPECT_EQ(first_screen.find("[6n"), std::string::npos) << first_screen;
  ASSERT_TRUE(board.DoorWaits());
  tmux.Keys("1");
  tmux.Keys("Enter", false);
  ASSERT_TRUE(tmux.WaitForScreen("Select search mode")) << tmux.Capture();
  ASSERT_TRUE(board.DoorWaits());
  tmux.Keys("k");
  ASSERT_TRUE(tmux.WaitForScreen("Key Word to search for:")) << tmux.Capture();
  ASSERT_TRUE(board.DoorWaits());
  tmux.Keys("ZAP");
  tmux.Keys("Left", false);
  tmux.Keys("ARC");
  tmux.Keys("Enter", false);
  ASSERT_TRUE(tmux.WaitForScreen("[SPACE BAR] for menu")) << tmux.Capture();
  const std::string result = tmux.Capture();
  EXPECT_NE(result.find(Repeat("\xe2\x95\x90", 79)), std::string::npos) << result;
  EXPECT_NE(result.find("ZapArc v2.1 \xe2\x94\x82 archiver"), std::string::npos) << result;
  EXPECT_EQ(result.find("^["), std::string::npos) << result;
  // Cleared: nothing of the board menu is left above the search.
  EXPECT_EQ(result.find("Your choice"), std::string::npos) << result;
  ASSERT_TRUE(board.DoorWaits());
  tmux.Keys(" ");
  ASSERT_TRUE(tmux.WaitForScreen("Select search mode")) << tmux.Capture();
  ASSERT_TRUE(board.DoorWaits());
  tmux.Keys("k");
  ASSERT_TRUE(tmux.WaitForScreen("Key Word to search for:")) << tmux.Capture();
  ASSERT_TRUE(board.DoorWaits());
  tmux.Keys("caf\xc3\xa9");
  tmux.Keys("Enter", false);
  ASSERT_TRUE(tmux.WaitForScreen("[SPACE BAR] for menu")) << tmux.Capture();
  const std::string cafe = tmux.Capture();
  EXPECT_NE(cafe.find("Caf\xc3\xa9 menu \xe2\x94\x82 a door"), std::string::npos) << cafe;
  EXPECT_EQ(cafe.find("No matches"), std::string::npos) << cafe;
  // Out through the menus: the session record names the character set the call used.
  for (const char* key : {" ", "m", "0"}) {
    ASSERT_TRUE(board.DoorWaits());
    tmux.Keys(key);
  }
  tmux.Keys("Enter", false);
  EXPECT_TRUE(WaitUntil(
      [&] { return ReadFile(dir.Host("socat.log")).find("charset=utf8") != std::string::npos; },
      15))
      << ReadFile(dir.Host("socat.log"));
  if (const char* show = getenv("TARNWICK_SHOW_SCREENS")) {
    if (*show)
      std::fprintf(stderr, "first screen:\n%s\nsearch:\n%s\n%s\n", first_screen.c_str(),
                   result.c_str(), cafe.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Charsets, CharsetTmuxE2E, ::testing::Values("utf8", "auto"));

// A raw socket answers no cursor-position request: with auto it gets, after the probe and the
// cursor put back, exactly the bytes a cp437 call gets, its first screen within 2 s.
TEST(CharsetRawSocketE2E, AutoWithNoAnswerIsTodaysCp437) {
  if (!HaveClients()) GTEST_SKIP() << "socat, tmux or telnet is not installed";
  auto first_screen = [](const std::string& charset, double& seconds) {
    TempDir dir;
    MakeDoorDirectory(dir);
    TelnetBoard board(dir, charset, "door-raw.sh");
    LoopbackClient caller;
    const auto start = std::chrono::steady_clock::now();
    if (!caller.Connect(board.port(), 10)) return std::string();
    if (!caller.WaitFor(" Your choice: ", 15)) return caller.received();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return caller.received();
  };
  double cp437_seconds = 0;
  double auto_seconds = 0;
  const std::string cp437 = first_screen("cp437", cp437_seconds);
  const std::string probed = first_screen("auto", auto_seconds);
  const TerminalProbe unanswered(/*charset=*/true, /*window=*/false);
  const std::string probe = unanswered.Request() + unanswered.PutBack();
  const size_t at = probed.find(probe);
  ASSERT_NE(at, std::string::npos) << probed;
  EXPECT_EQ(probed.substr(0, at) + probed.substr(at + probe.size()), cp437);
  EXPECT_LT(auto_seconds, 2.0);
  if (const char* show = getenv("TARNWICK_SHOW_SCREENS")) {
    if (*show) std::fprintf(stderr, "raw auto: %.2f s\n", auto_seconds);
  }
}

// The page from the window a stock telnet client reports (NAWS), through the guide's socat
// recipe, in an 80 x 25 tmux window with auto: every entry of a long search is on the screen
// when a prompt asks, 24 to a page.
TEST(WindowTmuxE2E, NawsFromTelnetInTmuxGivesWholePages) {
  if (!HaveClients()) GTEST_SKIP() << "socat, tmux or telnet is not installed";
  TempDir dir;
  MakeDoorDirectory(dir);
  std::string list;
  std::vector<std::string> names;
  for (int i = 0; i < 120; ++i) {
    names.push_back("MODEM" + std::to_string(100 + i) + ".ZIP");
    list += names.back() + "  a modem tool, number " + std::to_string(i) + "\r\n";
  }
  dir.MakeFile("lists/FILES.BBS", list);
  TelnetBoard board(dir, "auto", "door-telnet.sh", {"TARNWICK_PAGE_LENGTH=window"});
  Tmux tmux(dir, "telnet 127.0.0.1 " + std::to_string(board.port()), 80, 25);
  ASSERT_TRUE(tmux.WaitForScreen(" Your choice:")) << tmux.Capture();
  for (const char* key : {"1", "\r", "k", "modem", "\r"}) {
    ASSERT_TRUE(board.DoorWaits());
    if (std::string(key) == "\r") {
      tmux.Keys("Enter", false);
    } else {
      tmux.Keys(key);
    }
  }
  const std::vector<std::string> pages =
      tmux.CapturePages([&] { return board.DoorWaits(); }, "End of search");
  ASSERT_GE(pages.size(), 5u);
  for (const std::string& name : names) {
    bool seen = false;
    for (const std::string& page : pages) seen = seen || page.find(name) != std::string::npos;
    EXPECT_TRUE(seen) << name << " was never on the screen at a prompt";
  }
  // A page after the first: the prompt on the window's last row, 24 entries above it.
  const std::string& page = pages[1];
  EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 25) << page;
  EXPECT_EQ(page.rfind("MODEM", 0), 0u) << page;
  EXPECT_NE(page.find("\n [C]ontinue, [S]top, [N]onstop:"), std::string::npos) << page;
}

}  // namespace
}  // namespace tarnwick
