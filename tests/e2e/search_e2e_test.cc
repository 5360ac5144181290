// A sysop at the console searches a real list by file name and by key word.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "e2e/door_files.h"
#include "e2e/door_process.h"

namespace tarnwick {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string Repeat(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

class SearchE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string list = ReadFile(TARNWICK_SHARED_DATA "/real/lists/FILES01.BBS");
    if (list.empty()) GTEST_SKIP() << "shared data not present";
    ASSERT_EQ(mkdir(dir_.Host("lists").c_str(), 0755), 0);
    dir_.MakeFile("lists/files01.bbs", list);
    dir_.MakeFile("TARNWICK.CFG",
               "BBSNAME=Test Board\r\nLISTPATH=C:\\LISTS\r\n"
               "BOARDNAME=Beehive utilities\r\nBOARDFILE=FILES01.BBS\r\n"
               "BOARDSYSOP=Grace Hopper\r\nBOARDPHONE=555-0101\r\n");
    dir_.MakeFile("DOOR.SYS", DoorSys({}));
    door_ = std::make_unique<DoorProcess>(DoorProcess::Options{
        dir_.path(), {"TARNWICK_DRIVE_C=" + dir_.path(), "WCPORTID=0", "WCIRQID=0"}});
    ASSERT_TRUE(door_->WaitForScreen(" Your choice: "));
    door_->TypeAtConsole("1\r");
    ASSERT_TRUE(door_->WaitForScreen("[K]  - Search by Key Word."));
  }

  TempDir dir_;
  std::unique_ptr<DoorProcess> door_;
};

TEST_F(SearchE2E, FileNameSearchShowsTheHeaderAndTheMatchingLine) {
  door_->TypeAtConsole("f");
  ASSERT_TRUE(door_->WaitForScreen("enter the PARTIAL FILENAME to search for: "));
  door_->TypeAtConsole("crc.zip\r");
  ASSERT_TRUE(door_->WaitForScreen("End of search - [SPACE BAR] for menu"))
      << door_->ScreenText();
  const std::string screen = door_->ScreenText();
  EXPECT_NE(screen.find(" Searching for: CRC\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" File List from: Beehive utilities"), std::string::npos);
  EXPECT_NE(screen.find("          SysOp: Grace Hopper\n"), std::string::npos);
  EXPECT_NE(screen.find("          Phone: 555-0101\n"), std::string::npos);
  EXPECT_NE(screen.find("   Last Updated: "), std::string::npos);
  EXPECT_NE(screen.find(Repeat("\u2550", 79) + "\n"), std::string::npos);
  EXPECT_NE(screen.find("CRC.ARC      Checks the CRC of a file.\n"), std::string::npos);
  door_->TypeAtConsole(" ");
  ASSERT_TRUE(door_->WaitForScreen(" Select search mode:"));
  door_->TypeAtConsole("m");
  ASSERT_TRUE(door_->WaitForScreen(" Which board's file list would you like to search:"));
  door_->TypeAtConsole("0\r");
  EXPECT_EQ(door_->WaitExit(), 0);
}

TEST_F(SearchE2E, KeyWordSearchMatchesAnyCaseAnywhere) {
  door_->TypeAtConsole("K");
  ASSERT_TRUE(door_->WaitForScreen(" Enter Key Word to search for: "));
  door_->TypeAtConsole("ramdrive\r");
  ASSERT_TRUE(door_->WaitForScreen("End of search - [SPACE BAR] for menu"));
  const std::string screen = door_->ScreenText();
  EXPECT_NE(screen.find(" Searching for: RAMDRIVE\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("AUXDISK.ARC  Creates 78K Ramdrive on Apple Z80 PCPI Starcard."),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("RAMDRV.ARC   Makes extra memory above 64K a fast Ramdrive."),
            std::string::npos);
  door_->TypeAtConsole(" ");
  ASSERT_TRUE(door_->WaitForScreen(" Select search mode:"));
  door_->TypeAtConsole("k");
  ASSERT_TRUE(door_->WaitForScreen(" Enter Key Word to search for: "));
  door_->TypeAtConsole("no such thing\r");
  ASSERT_TRUE(door_->WaitForScreen("No matches found - [SPACE BAR] for menu"));
  door_->Signal(SIGTERM);
  EXPECT_EQ(door_->WaitExit(), 0);
}

}  // namespace
}  // namespace tarnwick
