// The page length from the caller's window: a telnet caller through the sysop guide's socat
// recipe reports its window (NAWS) as 80 x 50, then, at a page prompt, as 80 x 30.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/input_wait_probe.h"
#include "fakes/temp_dir.h"

namespace tarnwick {
namespace {

const std::string kSourceDir = TARNWICK_SOURCE_DIR;
const std::string kPath = "/usr/local/bin:/usr/bin:/bin";
const std::string kPagePrompt = " [C]ontinue, [S]top, [N]onstop: ";

std::string BuildDir() {
  std::string bin = TARNWICK_BIN;
  return bin.substr(0, bin.rfind('/'));
}

// IAC SB NAWS, the width and height as two bytes each, IAC SE.
std::string Naws(int columns, int rows) {
  return std::string("\xff\xfa\x1f") + static_cast<char>(columns >> 8) +
         static_cast<char>(columns & 0xFF) + static_cast<char>(rows >> 8) +
         static_cast<char>(rows & 0xFF) + "\xff\xf0";
}

size_t CountLineEnds(const std::string& text) {
  size_t count = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) {
    ++count;
  }
  return count;
}

TEST(PageLengthE2E, TheCallersWindowSetsThePageAndAResizeIsFollowed) {
  if (FindInPath("socat", kPath).empty()) GTEST_SKIP() << "socat is not installed";
  TempDir dir;
  dir.MakeFile("TARNWICK.CFG",
               "BBSNAME=Byte Board\r\nLISTPATH=C:\\LISTS\r\n"
               "BOARDNAME=Utilities\r\nBOARDFILE=FILES.BBS\r\n");
  dir.MakeDir("lists");
  std::string list;
  for (int i = 0; i < 300; ++i) list += "MODEM" + std::to_string(i) + ".ZIP  a modem tool\r\n";
  dir.MakeFile("lists/FILES.BBS", list);
  dir.MakeFile("door-telnet.sh", ReadFile(kSourceDir + "/docs/examples/door-telnet.sh"));
  ASSERT_EQ(chmod(dir.Host("door-telnet.sh").c_str(), 0755), 0);
  const int port = FreeLoopbackPort();
  ChildProcess socat(
      {"socat", "TCP-LISTEN:" + std::to_string(port) + ",reuseaddr,fork", "EXEC:./door-telnet.sh"},
      {"PATH=" + BuildDir() + ":" + kPath, "HOME=/tmp", "TARNWICK_DRIVE_C=" + dir.path(),
       "TARNWICK_PAGE_LENGTH=window"},
      dir.path(), dir.Host("socat.log"));
  LoopbackClient caller;
  ASSERT_TRUE(caller.Connect(port, 10));
  // The client agrees to the window option and reports 80 x 50 before the first prompt.
  caller.Send(std::string("\xff\xfb\x1f") + Naws(80, 50));
  ASSERT_TRUE(caller.WaitFor(" Your choice: ", 15)) << caller.received();
  pid_t door = -1;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (pid_t pid : ProcessTree(socat.pid())) {
          if (ReadFile("/proc/" + std::to_string(pid) + "/comm") == "tarnwick\n") door = pid;
        }
        return door > 0;
      },
      10));
  const FileId line = FileIdOfProcessDescriptor(door, 0);
  // Answers once the door waits; returns where the bytes that follow begin.
  auto answer = [&](const std::string& keys) {
    EXPECT_TRUE(WaitUntilWaitingToRead(door, line, 10));
    const size_t from = caller.received().size();
    caller.Mark();
    caller.Send(keys);
    return from;
  };
  // The line ends from an answered prompt to the next: the page length and one.
  auto page_after = [&](size_t from) {
    if (!caller.WaitFor(kPagePrompt, 10)) return size_t{0};
    const std::string page = caller.received().substr(from);
    return CountLineEnds(page.substr(0, page.find(kPagePrompt)));
  };
  answer("1\r");
  ASSERT_TRUE(caller.WaitFor(" Select search mode:", 10)) << caller.received();
  answer("k");
  ASSERT_TRUE(caller.WaitFor("Key Word to search for: ", 10)) << caller.received();
  answer("modem\r");
  ASSERT_TRUE(caller.WaitFor(kPagePrompt, 10)) << caller.received();
  EXPECT_EQ(page_after(answer("c")), 49u) << "page length 48";
  // The caller makes the window 30 rows high while the prompt waits.
  ASSERT_TRUE(WaitUntilWaitingToRead(door, line, 10));
  caller.Send(Naws(80, 30));
  EXPECT_EQ(page_after(answer("c")), 29u) << "page length 28";
  caller.Close();
  socat.Signal(SIGTERM);
  socat.WaitExit(10);
}

}  // namespace
}  // namespace tarnwick
