// A list line of many megabytes, found by a caller's key word: it reaches the caller as one line
// with one colour prefix, the console shows its end where one write would have put it, and
// the door's memory grows by far less than the line's size.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "e2e/door_process.h"
#include "fakes/ansi_colors.h"
#include "fakes/door_files.h"

namespace tarnwick {
namespace {

// The most memory the process has held so far (VmHWM), in KiB; -1 when it cannot be read.
long PeakResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string field;
  while (status >> field) {
    if (field == "VmHWM:") {
      long kib = -1;
      status >> kib;
      return kib;
    }
  }
  return -1;
}

TEST(LongLineE2E, AListLineOfMegabytesIsShownWholeInBoundedMemory) {
  TempDir dir;
  dir.MakeFile("TARNWICK.CFG",
               "BBSNAME=Long Board\r\nLISTPATH=C:\\LISTS\r\nBOARDNAME=Only board\r\n"
               "BOARDFILE=FILES.BBS\r\n");
  DoorSysLines lines;
  lines.port = "COM1:";
  dir.MakeFile("DOOR.SYS", DoorSys(lines));
  ASSERT_EQ(mkdir(dir.Host("lists").c_str(), 0755), 0);
  // 12 MiB with the key word only at the very end, so the whole line is read before it counts.
  std::string long_line = "HUGE.TXT     ";
  for (int i = 0; long_line.size() < (size_t{12} << 20); ++i) {
    long_line += "entry " + std::to_string(i) + " | ";
  }
  long_line += "Modem";
  dir.MakeFile("lists/FILES.BBS", "AAA.ZIP      nothing here\r\n" + long_line +
                                      "\r\nMODEM.ZIP    short\r\nZZZ.ZIP      none\r\n");

  DoorProcess door(
      {dir.path(), {"TARNWICK_DRIVE_C=" + dir.path(), "WCPORTID=1", "WCIRQID=4"}, true, true});
  ASSERT_TRUE(door.WaitForCaller(" Your choice: "));
  ASSERT_TRUE(door.SendFromCaller("1\r"));
  ASSERT_TRUE(door.WaitForCaller("[M]  - Tarnwick MAIN MENU"));
  // What the door holds before the search; the search may add a few buffers, never the line.
  // (A relative bound, so it holds under the sanitizers' own memory too.)
  ASSERT_TRUE(door.WaitUntilWaitingForInput(DoorProcess::Input::kLine));
  const long before_kib = PeakResidentKib(door.pid());
  ASSERT_GT(before_kib, 0);
  ASSERT_TRUE(door.SendFromCaller("K"));
  ASSERT_TRUE(door.WaitForCaller(" Enter Key Word to search for: "));
  ASSERT_TRUE(door.SendFromCaller("modem\r"));
  ASSERT_TRUE(door.WaitForCaller("End of search - [SPACE BAR] for menu", 120));
  ASSERT_TRUE(door.WaitUntilWaitingForInput(DoorProcess::Input::kLine, 60));

  const long peak_kib = PeakResidentKib(door.pid());
  EXPECT_LT(peak_kib - before_kib, 8 * 1024)
      << "the door held " << peak_kib << " KiB, " << before_kib << " KiB before the search";

  const std::string caller = door.CallerBytes();
  const std::string rule = std::string(79, '\xCD') + "\r\n\r\n";
  const size_t body = caller.rfind(rule);
  ASSERT_NE(body, std::string::npos);
  const std::string want = rule + kCyan + long_line + "\r\n" + kCyan + "MODEM.ZIP    short\r\n\r\n";
  const std::string got = caller.substr(body, want.size());
  EXPECT_TRUE(SameStream(got, want));  // shows a few hundred bytes at the first difference

  // The console: the long line's last row, then the short line, both from column 1.
  const size_t tail = long_line.size() % 80 == 0 ? 80 : long_line.size() % 80;
  const std::string screen = door.ScreenText();
  EXPECT_NE(
      screen.find("\n" + long_line.substr(long_line.size() - tail) + "\nMODEM.ZIP    short\n"),
      std::string::npos)
      << screen;

  ASSERT_TRUE(door.SendFromCaller(" "));
  ASSERT_TRUE(door.WaitForCaller(" Select search mode:", 10, 2));
  ASSERT_TRUE(door.SendFromCaller("M"));
  // The board menu, the search-mode menu twice, and the board menu again.
  ASSERT_TRUE(door.WaitForCaller(" Your choice: ", 10, 4));
  ASSERT_TRUE(door.SendFromCaller("0\r"));
  EXPECT_EQ(door.WaitExit(), 0);
}

}  // namespace
}  // namespace tarnwick
