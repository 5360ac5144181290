/*
 * Checks the session log through a real file in a temporary directory and through a capture that
 * collects finished lines in memory. ConfigureSessionLog sets state that the free functions
 * SessionNote and SessionLine then use, so the file test ends by configuring an empty log before
 * it reads the text back. The error tests work through errno and compare what a look beforehand
 * predicts with what the open then meets.
 */
#include "log/session_log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/temp_dir.h"

namespace tarnwick {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(SessionLogTest, AppendsWholePrefixedLinesToTheLogFile) {
  TempDir dir;
  const std::string path = dir.Host("door.log");
  dir.MakeFile("door.log", "earlier line\n");
  const int fd = OpenSessionLogFile(path);
  ASSERT_GE(fd, 0);
  // The descriptor belongs to the log from here on, and the "3" comes back as node=3 in both
  // lines.
  ConfigureSessionLog({false, fd, "3"});
  SessionNote("COM1 /dev/ttyS9: no such device");
  SessionLine("end caller=\"Ann\"");
  ConfigureSessionLog({});  // closes the file

  const std::string text = ReadAll(path);
  // regex_match has to cover the entire text, so the old first line proves that the open appended
  // and did not truncate. Time and pid vary between runs and are matched by shape.
  const std::regex want(
      "earlier line\n"
      "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ node=3 pid=\\d+ note: COM1 /dev/ttyS9: no such "
      "device\n"
      "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ node=3 pid=\\d+ end caller=\"Ann\"\n");
  EXPECT_TRUE(std::regex_match(text, want)) << text;
}

TEST(SessionLogTest, ControlBytesCannotStartALineOrReachTheTerminal) {
  std::vector<std::string> lines;
  SessionLogCapture capture([&](const std::string& line) { lines.push_back(line); });
  SessionNote("Eve\r\n2026-01-01T00:00:00Z node=1 forged\x1b[2J\x7f");
  ASSERT_EQ(lines.size(), 1u);
  // One ? stands for one control byte: CR and LF give two, ESC and DEL one each.
  EXPECT_NE(lines[0].find("note: Eve??2026-01-01T00:00:00Z node=1 forged?[2J?"), std::string::npos)
      << lines[0];
  EXPECT_EQ(LogSafe("caf\xc3\xa9 \x84"), "caf\xc3\xa9 \x84");  // high bytes pass unchanged
}

TEST(SessionLogTest, AnUnopenableLogFileReportsTheHostError) {
  TempDir dir;
  errno = 0;
  EXPECT_EQ(OpenSessionLogFile(dir.Host("missing/door.log")), -1);
  EXPECT_EQ(errno, ENOENT);
}

// The set-up check's foresight agrees with the open the call makes: the same error, or none,
// and nothing created beforehand.
TEST(SessionLogTest, TheErrorForeseenIsTheErrorTheOpenMeets) {
  struct Case {
    const char* name;
    const char* path;  // in the test directory
  };
  const Case cases[] = {
      {"a file that is there", "old.log"},
      {"a file to create", "new.log"},
      {"a missing directory", "missing/door.log"},
      {"a directory", "logs"},
      {"below a plain file", "old.log/door.log"},
      {"a file in a read-only directory", "locked/door.log"},
      {"a link to a file not there yet", "link.log"},
      {"a link into a missing directory", "broken.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Opening can create a file, so a directory shared between rows would change what a later row
    // finds.
    TempDir dir;
    dir.MakeFile("old.log", "earlier records\n");
    dir.MakeDir("logs");
    dir.MakeDir("locked");
    ASSERT_EQ(chmod(dir.Host("locked").c_str(), 0555), 0);
    // A relative target is looked up beside the link, so this names a records.log that is not
    // there yet.
    ASSERT_EQ(symlink("records.log", dir.Host("link.log").c_str()), 0);
    ASSERT_EQ(symlink(dir.Host("gone/records.log").c_str(), dir.Host("broken.log").c_str()), 0);
    const std::string path = dir.Host(c.path);
    struct stat info {};
    const bool there_before = stat(path.c_str(), &info) == 0;
    const int foreseen = SessionLogFileError(path);
    EXPECT_EQ(stat(path.c_str(), &info) == 0, there_before);  // nothing is created by looking
    errno = 0;
    const int fd = OpenSessionLogFile(path);
    // Read before close, which may change errno.
    const int met = fd >= 0 ? 0 : errno;
    if (fd >= 0) close(fd);
    EXPECT_EQ(foreseen, met) << std::strerror(foreseen) << " / " << std::strerror(met);
    EXPECT_EQ(LogFileOpenFailureText("/x/door.log", ENOENT),
              "cannot open the log file /x/door.log for appending: No such file or directory");
    chmod(dir.Host("locked").c_str(), 0755);
  }
}

}  // namespace
}  // namespace tarnwick
