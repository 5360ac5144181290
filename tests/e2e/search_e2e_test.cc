// A sysop at the console searches a board's list by file name and by key word.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "e2e/door_process.h"
#include "fakes/door_files.h"

namespace tarnwick {
namespace {

// A list in the usual shape: file names from column 1, a heading, a description going on in
// a second line. CRC starts a name in two lines and stands further in in others; the key
// word RAMDRIVE appears in three cases, once inside a longer word.
const char kList[] =
    "             Disk and memory utilities\r\n"
    "\r\n"
    "CRC.ARC      Checks that a copied file matches its original.\r\n"
    "CRCTABLE.ARC Builds the table for a fast checksum.\r\n"
    "DISKCRC.ARC  Checks a whole disk at once (CRC of every sector).\r\n"
    "RAMDISK.ARC  Sets up a Ramdrive in banked memory.\r\n"
    "SPOOL.ARC    Printer spooler; keeps its queue on a RAMDRIVE\r\n"
    "             or on any disk.\r\n"
    "MEMTEST.ARC  Tests memory before superramdrives are loaded.\r\n"
    "ZAP.ARC      Sector editor.\r\n";

std::string Repeat(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

class SearchE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(dir_.Host("lists").c_str(), 0755), 0);
    // The configured name is found whatever its case on disk.
    dir_.MakeFile("lists/utils.bbs", kList);
    dir_.MakeFile("TARNWICK.CFG",
                  "BBSNAME=Test Board\r\nLISTPATH=C:\\LISTS\r\n"
                  "BOARDNAME=Beehive utilities\r\nBOARDFILE=UTILS.BBS\r\n"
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
  ASSERT_TRUE(door_->WaitForScreen("End of search - [SPACE BAR] for menu")) << door_->ScreenText();
  // The extension is cut off; the name must start at the column.
  const std::string screen = door_->ScreenText();
  EXPECT_NE(screen.find(" Searching for: CRC\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" File List from: Beehive utilities"), std::string::npos);
  EXPECT_NE(screen.find("          SysOp: Grace Hopper\n"), std::string::npos);
  EXPECT_NE(screen.find("          Phone: 555-0101\n"), std::string::npos);
  EXPECT_NE(screen.find("   Last Updated: "), std::string::npos);
  EXPECT_NE(screen.find(Repeat("\u2550", 79) + "\n"), std::string::npos);
  EXPECT_NE(screen.find("\nCRC.ARC      Checks that a copied file matches its original.\n"),
            std::string::npos);
  EXPECT_NE(screen.find("\nCRCTABLE.ARC Builds the table for a fast checksum.\n"),
            std::string::npos);
  EXPECT_EQ(screen.find("DISKCRC.ARC"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Disk and memory utilities"), std::string::npos) << screen;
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
  for (const char* line : {"\nRAMDISK.ARC  Sets up a Ramdrive in banked memory.\n",
                           "\nSPOOL.ARC    Printer spooler; keeps its queue on a RAMDRIVE\n",
                           "\nMEMTEST.ARC  Tests memory before superramdrives are loaded.\n"}) {
    EXPECT_NE(screen.find(line), std::string::npos) << line << screen;
  }
  // The line that goes on below a match is a line of its own, and it does not match.
  EXPECT_EQ(screen.find("or on any disk."), std::string::npos) << screen;
  EXPECT_EQ(screen.find("CRC.ARC"), std::string::npos) << screen;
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
