// The real door started in a directory, watched on its console or its plain-text log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "e2e/door_process.h"

namespace tarnwick {
namespace {

// Begins with a line feed of its own, which follows the two that end a start-up message.
const char kLeaveLines[] = "\n  Returning to main menu.\n\n";

// Standard output and error share one pipe here: the plain-text log of the screen, then the
// call's session record as the last line.
std::string TranscriptOf(const std::string& bytes, const std::string& want_reason) {
  const size_t record = bytes.rfind(" call caller=");
  if (record == std::string::npos) return bytes;
  // When the record is the first line, rfind() gives npos, and adding 1 wraps it to 0, the start
  // of the text.
  const size_t start = bytes.rfind('\n', record) + 1;
  // `want_reason` is plain text, not a pattern, and is looked for from the record on, so the same
  // words on the screen do not count.
  EXPECT_NE(bytes.find(" ended=startup-failure reason=\"" + want_reason, record), std::string::npos)
      << bytes.substr(start);
  return bytes.substr(0, start);
}

TEST(StartupE2E, EmptyDirectoryReportsMissingConfigurationInTheLog) {
  TempDir dir;
  DoorProcess door({dir.path(), {}, /*console=*/false});
  ASSERT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(TranscriptOf(door.ConsoleBytes(), "Unable to locate configuration file."),
            std::string("\n\n Unable to locate configuration file.\n\n") + kLeaveLines);
}

TEST(StartupE2E, EmptyDirectoryOnAConsoleShowsTheMessageAndGivesTheTerminalBack) {
  TempDir dir;
  DoorProcess door({dir.path(), {}});
  ASSERT_EQ(door.WaitExit(), 0);
  // Two line feeds come before the message, which puts it on row 3; the three after it put the
  // leaving line on row 6.
  EXPECT_EQ(door.ScreenRow(3), " Unable to locate configuration file.");
  EXPECT_EQ(door.ScreenRow(6), "  Returning to main menu.");
  struct termios now = door.ConsoleTermios();
  struct termios before = door.OriginalConsoleTermios();
  // Echo, line editing and the input and output translations live in these three flag words; a
  // change left in them would spoil the terminal for the next program.
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  EXPECT_EQ(now.c_oflag, before.c_oflag);
}

TEST(StartupE2E, MissingDropFileIsReportedAfterTheConfiguration) {
  TempDir dir;
  dir.MakeFile("TARNWICK.CFG", "BBSNAME=Test Board\r\nLISTPATH=C:\\LISTS\r\n");
  DoorProcess door({dir.path(), {}, false});
  ASSERT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(TranscriptOf(door.ConsoleBytes(), "Unable to locate DOOR.SYS file."),
            std::string("\n\n Unable to locate DOOR.SYS file.\n\n") + kLeaveLines);
}

TEST(StartupE2E, BadListPathIsReportedWithoutLookingForTheDropFile) {
  TempDir dir;
  // The path has no drive letter. DOOR.SYS is absent as well, so getting this message shows that
  // the configuration is checked first.
  dir.MakeFile("TARNWICK.CFG", "LISTPATH=\\LISTS\r\nBOARDNAME=One board\r\n");
  DoorProcess door({dir.path(), {}, false});
  ASSERT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(TranscriptOf(door.ConsoleBytes(), "Configuration file in wrong format."),
            std::string("\n\n Configuration file in wrong format.\n\n") + kLeaveLines);
}

TEST(StartupE2E, ConfigurationThatIsADirectoryEndsThroughTheFaultTrap) {
  TempDir dir;
  // The name exists but cannot be read as a file, which is a different failure from a missing
  // configuration.
  ASSERT_EQ(mkdir(dir.Host("TARNWICK.CFG").c_str(), 0755), 0);
  DoorProcess door({dir.path(), {}, false});
  ASSERT_EQ(door.WaitExit(15), 0);
  const std::string log = door.ConsoleBytes();
  // rfind() from position 0 can match at the very start alone, so this is a starts-with test.
  EXPECT_EQ(log.rfind("Error type: ", 0), 0u) << log;
  EXPECT_NE(log.find("  has occurred.\n"), std::string::npos) << log;
  EXPECT_NE(log.find(kLeaveLines), std::string::npos) << log;
}

}  // namespace
}  // namespace tarnwick
