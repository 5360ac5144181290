// A remote caller on a pty line: the exact bytes the caller receives, typed answers, and a
// dropped line ending the door cleanly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "e2e/door_process.h"
#include "fakes/ansi_colors.h"
#include "fakes/door_files.h"
#include "line/posix_serial_kit.h"

namespace tarnwick {
namespace {

const std::string kEsc = "\x1b";

std::string Banner() { return PosixSerialKit().SerialBanner(); }

bool SameTermios(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

class RemoteE2E : public ::testing::Test {
 protected:
  void WriteFiles(const std::string& graphics, const std::string& page_length = "0",
                  const std::string& config_extra = "") {
    dir_.MakeFile("TARNWICK.CFG",
                  "BBSNAME=Test Board\r\nLISTPATH=C:\\LISTS\r\n" + config_extra +
                      "BOARDNAME=Utilities\r\nBOARDFILE=FILES.BBS\r\nBOARDPHONE=555-0101\r\n");
    DoorSysLines lines;
    lines.port = "COM1:";
    lines.caller = "Ada Lovelace";
    lines.graphics = graphics;
    lines.page_length = page_length;
    dir_.MakeFile("DOOR.SYS", DoorSys(lines));
    mkdir(dir_.Host("lists").c_str(), 0755);
  }

  void Start(const std::string& graphics, const std::string& page_length = "0") {
    WriteFiles(graphics, page_length);
    door_ = std::make_unique<DoorProcess>(
        DoorProcess::Options{dir_.path(),
                             {"TARNWICK_DRIVE_C=" + dir_.path(), "WCPORTID=1", "WCIRQID=4"},
                             /*console=*/true,
                             /*line=*/true});
  }

  TempDir dir_;
  std::unique_ptr<DoorProcess> door_;
};

TEST_F(RemoteE2E, CallerWithColourReceivesExactlyTheWelcomeAndTheBoardMenu) {
  Start("GR");
  ASSERT_TRUE(door_->WaitForCaller(" Your choice: "));
  const std::string name40 = std::string("Utilities") + std::string(31, ' ');
  const std::string expected = "\f" + kCyan + " Welcome, Ada, to " + kWhite + "Tarnwick" + "\r\n" +
                               kCyan + " Version 4.02 - file-list search door for Linux\r\n" +
                               "\r\n" + kCyan + " " + Banner() + "\r\n" + "\r\n" + "\r\n\r\n" +
                               kCyan + " Which board's file list would you like to search:\r\n" +
                               "\r\n" + kWhite + "            [ 1] - " + kYellow + name40 +
                               " 555-0101\r\n" + "\r\n" + "\r\n" + kWhite + "            [ 0] - " +
                               kYellow + "Return to Test Board\r\n" + "\r\n" + kCyan +
                               " Your choice: ";
  EXPECT_TRUE(door_->CallerBytesAre(expected));
  // The sysop sees the same text, and the status bar on rows 24 and 25.
  ASSERT_TRUE(door_->WaitForScreen(" Your choice: "));
  EXPECT_NE(door_->ScreenText().find(" Welcome, Ada, to Tarnwick"), std::string::npos);
  EXPECT_EQ(door_->ScreenRow(24).substr(0, 12), "    Tarnwick");
  EXPECT_NE(door_->ScreenRow(24).find("COM1 at 38400 entered at "), std::string::npos);
  EXPECT_EQ(door_->ScreenRow(25).substr(0, 30), "    Ada Lovelace authorized un");
  EXPECT_EQ(door_->ForegroundAt(24, 5), 0);
  EXPECT_EQ(door_->BackgroundAt(24, 5), 7);

  door_->SendFromCaller("0\r");
  ASSERT_EQ(door_->WaitExit(), 0);
  EXPECT_TRUE(SameTermios(door_->LineTermios(), door_->OriginalLineTermios()));
}

TEST_F(RemoteE2E, CallerWithoutColourReceivesNoEscapeSequence) {
  Start("MONO");
  ASSERT_TRUE(door_->WaitForCaller(" Your choice: "));
  door_->SendFromCaller("1\r");
  ASSERT_TRUE(door_->WaitForCaller("Sorry ... that file is unavailable - please tell the SYSOP."));
  // The notice's 4-second pause, then the menu again; what was typed meanwhile is discarded.
  ASSERT_TRUE(door_->WaitForCaller(" Your choice: ", 10, 2));
  door_->SendFromCaller("0\r");
  ASSERT_EQ(door_->WaitExit(), 0);
  const std::string bytes = door_->CallerBytes();
  EXPECT_EQ(bytes.find(kEsc), std::string::npos);
  EXPECT_EQ(bytes.rfind("\r\n  Returning to main menu.\r\n\r\n"),
            bytes.size() - std::string("\r\n  Returning to main menu.\r\n\r\n").size());
}

// The caller hangs up at the board menu, in the middle of a long listing, and at the page
// prompt: the door says so locally and ends within a second. (A pty whose far end is gone
// takes no settings any more; giving the line back is shown where it is still there.)
TEST_F(RemoteE2E, DroppedLineEndsTheDoorCleanlyWherever) {
  std::string big_list;
  for (int i = 0; i < 200000; ++i) big_list += "PKZ" + std::to_string(i) + ".ZIP  A file\r\n";
  struct Case {
    const char* name;
    const char* page_length;
    const char* wait_for;  // what the caller has received when the line drops
  };
  const Case cases[] = {
      {"board menu", "0", " Your choice: "},
      {"long listing", "0", "PKZ1000.ZIP"},
      {"page prompt", "20", " [C]ontinue, [S]top, [N]onstop: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start("GR", c.page_length);
    dir_.MakeFile("lists/FILES.BBS", big_list);
    ASSERT_TRUE(door_->WaitForCaller(" Your choice: "));
    if (std::string(c.name) != "board menu") {
      door_->SendFromCaller("1\r");
      ASSERT_TRUE(door_->WaitForCaller("[M]  - Tarnwick MAIN MENU"));
      door_->SendFromCaller("F");
      ASSERT_TRUE(door_->WaitForCaller("PARTIAL FILENAME to search for: "));
      door_->SendFromCaller("PKZ\r");
      ASSERT_TRUE(door_->WaitForCaller(c.wait_for));
      // A stalled caller: the door's output backs up in the line while it goes on listing.
      if (std::string(c.name) == "long listing") door_->PauseCallerReading(true);
    }
    auto start = std::chrono::steady_clock::now();
    door_->HangUpLine();
    ASSERT_EQ(door_->WaitExit(3), 0);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.0);
    const std::string screen = door_->ScreenText();
    const size_t lost = screen.find(" Carrier lost ... returning to main menu.");
    ASSERT_NE(lost, std::string::npos) << screen;
    EXPECT_NE(screen.find("  Returning to main menu.", lost), std::string::npos) << screen;
    door_.reset();
  }
}

TEST_F(RemoteE2E, FossilOnAMissingDeviceFailsWithoutSendingAnything) {
  WriteFiles("GR", "0", "FOSSIL=Y\r\n");
  // Point the port at a device that does not exist; the harness's line stays silent.
  door_ = std::make_unique<DoorProcess>(
      DoorProcess::Options{dir_.path(),
                           {"TARNWICK_DRIVE_C=" + dir_.path(), "WCPORTID=2", "WCIRQID=4",
                            "TARNWICK_COM2=" + dir_.Host("no-such-device")},
                           true,
                           true});
  ASSERT_EQ(door_->WaitExit(), 0);
  EXPECT_NE(door_->ScreenText().find(" Unable to initialize FOSSIL port."), std::string::npos)
      << door_->ScreenText();
  EXPECT_TRUE(door_->CallerBytesAre(""));
}

}  // namespace
}  // namespace tarnwick
