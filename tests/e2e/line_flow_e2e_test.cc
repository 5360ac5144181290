// A caller who holds the door's output (XOFF, or a terminal that stops reading): held for less
// than the send stall bound, the caller gets the whole listing; a line that takes nothing for
// longer is a lost line and the door ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/door_process.h"
#include "fakes/door_files.h"

namespace tarnwick {
namespace {

constexpr int kEntries = 20000;
const std::string kCarrierLost = " Carrier lost ... returning to main menu.";

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class LineFlowE2E : public ::testing::Test {
 protected:
  // A remote call with XON/XOFF (CTSCHECK=NO), no paging, and a list of kEntries entries
  // (about 600 KB of listing, far more than the line holds), on a pty or with `socket` a socket
  // pair. With `caller_paused` the caller reads nothing from the listing's start on.
  void Start(const std::vector<std::string>& extra_env = {}, bool socket = false,
             bool caller_paused = false) {
    dir_.MakeFile("TARNWICK.CFG",
                  "BBSNAME=Flow Board\r\nLISTPATH=C:\\LISTS\r\nCTSCHECK=NO\r\n"
                  "BOARDNAME=Utilities\r\nBOARDFILE=FILES.BBS\r\n");
    DoorSysLines lines;
    lines.port = "COM1:";
    lines.page_length = "0";
    dir_.MakeFile("DOOR.SYS", DoorSys(lines));
    dir_.MakeDir("lists");
    std::string list;
    for (int i = 0; i < kEntries; ++i) {
      list += "PKZ" + std::to_string(i) + ".ZIP  An archive\r\n";
    }
    dir_.MakeFile("lists/FILES.BBS", list);
    // The door's session records go to a log the test reads.
    dir_.MakeFile("door.sh", "#!/bin/sh\nexec '" + std::string(TARNWICK_BIN) + "' --log '" +
                                 dir_.Host("door.log") + "'\n");
    chmod(dir_.Host("door.sh").c_str(), 0755);
    std::vector<std::string> env = {"TARNWICK_DRIVE_C=" + dir_.path(), "WCPORTID=1", "WCIRQID=4"};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    DoorProcess::Options options{dir_.path(), env, true, true};
    options.line_socket = socket;
    options.program = dir_.Host("door.sh");
    door_ = std::make_unique<DoorProcess>(options);
    ASSERT_TRUE(door_->WaitForCaller(" Your choice: "));
    ASSERT_TRUE(door_->SendFromCaller("1\r"));
    ASSERT_TRUE(door_->WaitForCaller("[M]  - Tarnwick MAIN MENU"));
    ASSERT_TRUE(door_->SendFromCaller("F"));
    ASSERT_TRUE(door_->WaitForCaller("PARTIAL FILENAME to search for: "));
    door_->PauseCallerReading(caller_paused);
    ASSERT_TRUE(door_->SendFromCaller("PKZ\r"));
    if (!caller_paused) {
      ASSERT_TRUE(door_->WaitForCaller("PKZ100.ZIP"));
    }
  }

  // The highest entry number the console shows, -1 when it shows none.
  int LastEntryOnConsole() {
    const std::string screen = door_->ScreenText();
    int last = -1;
    for (size_t at = screen.find("PKZ"); at != std::string::npos; at = screen.find("PKZ", at + 1)) {
      const size_t end = screen.find(".ZIP", at);
      if (end == std::string::npos || end == at + 3) continue;
      const std::string digits = screen.substr(at + 3, end - at - 3);
      if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
      last = std::max(last, std::stoi(digits));
    }
    return last;
  }
  bool WaitForEntryOnConsoleAfter(int entry, double timeout_seconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<int>(timeout_seconds * 1000));
    while (LastEntryOnConsole() <= entry) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      door_->WaitForScreen("\x01never shown", 0.05);  // a pause that ends at a screen change
    }
    return true;
  }

  // The listing's end comes within `seconds` with every entry, in order, once; then the caller
  // leaves through the menus and the door ends as it should.
  void ExpectTheWholeListingThenLeave(double seconds) {
    ASSERT_TRUE(door_->WaitForCaller("End of search - [SPACE BAR] for menu", seconds))
        << door_->ScreenText();
    const std::string bytes = door_->CallerBytes();
    EXPECT_EQ(Count(bytes, ".ZIP  An archive\r\n"), size_t{kEntries});
    std::vector<int> sampled;
    for (int i = 0; i < kEntries; i += 997) sampled.push_back(i);
    sampled.push_back(kEntries - 1);
    size_t at = 0;
    for (int i : sampled) {
      at = bytes.find("PKZ" + std::to_string(i) + ".ZIP  An archive\r\n", at);
      ASSERT_NE(at, std::string::npos) << "entry " << i << " missing or out of order";
    }
    ASSERT_TRUE(door_->SendFromCaller(" "));
    ASSERT_TRUE(door_->WaitForCaller("[M]  - Tarnwick MAIN MENU", 10, 2));
    ASSERT_TRUE(door_->SendFromCaller("M"));
    // The board menu again (the search-mode menu asks " Your choice: " too).
    ASSERT_TRUE(door_->WaitForCaller("Return to Flow Board", 10, 2));
    ASSERT_TRUE(door_->SendFromCaller("0\r"));
    EXPECT_EQ(door_->WaitExit(), 0);
    EXPECT_EQ(door_->ScreenText().find(kCarrierLost), std::string::npos);
  }

  std::string Log() { return ReadFile(dir_.Host("door.log")); }
  void HangUpWhileStalled(bool xoff);

  TempDir dir_;
  std::unique_ptr<DoorProcess> door_;
};

// Ctrl-S in the middle of the listing, held for a good part of the send stall bound (6 s here
// instead of 5 minutes), then Ctrl-Q: nothing is lost.
TEST_F(LineFlowE2E, OutputHeldWithXoffComesWholeOnceReleased) {
  Start({"TARNWICK_SEND_STALL_SECONDS=6"});
  door_->SendAheadFromCaller("\x13");
  // The hold begins once the door waits for the line to take more.
  ASSERT_TRUE(door_->WaitUntilLineFull()) << door_->ScreenText();
  sleep(3);
  EXPECT_EQ(door_->ScreenText().find(kCarrierLost), std::string::npos) << door_->ScreenText();
  // The listing was held: its end has not come yet.
  EXPECT_EQ(door_->CallerBytes().find("End of search"), std::string::npos);
  door_->SendAheadFromCaller("\x11");
  ExpectTheWholeListingThenLeave(30);
}

// A caller on a socket who takes the listing a little at a time: the sysop's console goes on
// with the listing as the caller takes it, long before the caller has taken a page of it, and
// the caller still gets every entry in order.
TEST_F(LineFlowE2E, TheConsoleGoesOnWhileASlowCallerTakesALittleAtATime) {
  Start({}, true, true);
  ASSERT_TRUE(door_->WaitUntilLineFull(30)) << door_->ScreenText();
  // The console shows the listing so far (a console that has not caught up with the door yet
  // would only make the test weaker).
  ASSERT_TRUE(WaitForEntryOnConsoleAfter(-1, 20)) << door_->ScreenText();
  const int shown = LastEntryOnConsole();
  size_t taken = 0;
  for (int sip = 0; sip < 8; ++sip) {
    taken += door_->TakeFromLine(256);
    ASSERT_TRUE(door_->WaitUntilLineFull(30)) << door_->ScreenText();
  }
  EXPECT_LE(taken, 2048u);
  EXPECT_TRUE(WaitForEntryOnConsoleAfter(shown, 20))
      << "the console stayed at PKZ" << shown << " while the caller took " << taken
      << " bytes\n"
      << door_->ScreenText();

  door_->PauseCallerReading(false);
  ExpectTheWholeListingThenLeave(60);
}

// A caller whose terminal stops reading and never comes back: once the line has taken no byte
// for the bound (2 s here), the line is lost and the call ends.
TEST_F(LineFlowE2E, ALineThatTakesNothingForTheBoundIsLost) {
  Start({"TARNWICK_SEND_STALL_SECONDS=2"});
  door_->PauseCallerReading(true);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(door_->WaitExit(10), 0) << door_->ScreenText();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 2.0);
  EXPECT_NE(door_->ScreenText().find(kCarrierLost), std::string::npos) << door_->ScreenText();
}

// The sysop hangs up a caller whose line takes nothing (XOFF, or a terminal that stopped reading):
// the door blocked sending the listing hears Alt-H and the call ends at once, as the sysop's
// hang-up, not after the 5-minute send stall as a stalled line. The time is printed; the bound
// asserted is far above the 1 s the door takes and far below the stall.
void LineFlowE2E::HangUpWhileStalled(bool xoff) {
  Start();
  if (xoff) {
    door_->SendAheadFromCaller("\x13");
  } else {
    door_->PauseCallerReading(true);
  }
  ASSERT_TRUE(door_->WaitUntilLineFull()) << door_->ScreenText();
  ASSERT_TRUE(door_->TypeAtConsole("\x1bh", 30)) << "the door never read the console";
  const auto typed = std::chrono::steady_clock::now();
  ASSERT_EQ(door_->WaitExit(60), 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - typed).count();
  std::printf("Alt-H to exit with the line stalled (%s): %.3f s\n", xoff ? "XOFF" : "unread",
              seconds);
  EXPECT_LT(seconds, 20.0);
  EXPECT_NE(door_->ScreenText().find(kCarrierLost), std::string::npos) << door_->ScreenText();
  EXPECT_NE(Log().find(" ended=carrier-lost cause=sysop "), std::string::npos) << Log();
  // The hang-up came in the middle of the listing, while the door waited for the line.
  EXPECT_EQ(door_->CallerBytes().find("End of search"), std::string::npos);
}

TEST_F(LineFlowE2E, TheSysopsHangUpEndsACallHeldWithXoff) { HangUpWhileStalled(true); }

TEST_F(LineFlowE2E, TheSysopsHangUpEndsACallWhoseCallerReadsNothing) { HangUpWhileStalled(false); }

}  // namespace
}  // namespace tarnwick
