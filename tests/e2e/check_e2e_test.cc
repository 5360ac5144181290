// `tarnwick --check` as the sysop runs it: it writes nothing in the door directory, and it
// finds port 1's line held by a door that is in a call on it.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "e2e/child_process.h"
#include "e2e/door_process.h"
#include "fakes/door_files.h"

namespace tarnwick {
namespace {

// What Snapshot keeps of one entry, enough to notice a change that leaves the bytes alike: a file
// rewritten with its own content still shows in mtime, and a chmod in mode.
struct FileState {
  std::string content;
  off_t size;
  struct timespec mtime;
  mode_t mode;
};

// Every entry under `root`, by its path below it.
void Snapshot(const std::string& root, const std::string& below,
              std::map<std::string, FileState>& files) {
  // An empty `below` opens the root itself, so the keys start with a slash, as in
  // "/lists/files.bbs".
  DIR* dir = opendir((root + below).c_str());
  ASSERT_NE(dir, nullptr);
  while (struct dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string relative = below + "/" + name;
    struct stat info {};
    // lstat describes a symbolic link itself and not its target, so the walk neither leaves `root`
    // nor runs in circles through a link.
    ASSERT_EQ(lstat((root + relative).c_str(), &info), 0);
    // Only regular files are read: opening a fifo could block the test, and a directory has no
    // bytes to compare.
    files[relative] = {S_ISREG(info.st_mode) ? ReadFile(root + relative) : "", info.st_size,
                       info.st_mtim, info.st_mode};
    if (S_ISDIR(info.st_mode)) Snapshot(root, relative, files);
  }
  closedir(dir);
}

void MakeDoorDir(const TempDir& dir, const std::string& port) {
  dir.MakeFile("TARNWICK.CFG",
               "BBSNAME=Test Board\r\nLISTPATH=C:\\LISTS\r\nBOARDNAME=Utilities\r\n"
               "BOARDFILE=FILES.BBS\r\n");
  dir.MakeDir("lists");
  // Lower case on disk, capitals in the config: the door also meets names that differ in case.
  dir.MakeFile("lists/files.bbs", "ZIP.EXE  a zip\r\n");
  DoorSysLines lines;
  lines.port = port;
  dir.MakeFile("DOOR.SYS", DoorSys(lines));
}

TEST(CheckE2E, LeavesEveryFileOfTheDoorDirectoryAsItWas) {
  TempDir dir;
  MakeDoorDir(dir, "COM0:");
  // With an old time on it, a rewrite of the drop file would move its mtime visibly, even with the
  // same bytes.
  ASSERT_TRUE(dir.SetMtime("DOOR.SYS", 1000000000));
  std::map<std::string, FileState> before;
  Snapshot(dir.path(), "", before);
  std::string output;
  EXPECT_EQ(RunCommand({TARNWICK_BIN, "--check", "--dir", dir.path(), "--drive", "C=" + dir.path()},
                       {"PATH=/usr/bin:/bin"}, "/", output),
            0)
      << output;
  EXPECT_NE(output.find("ready: a caller can use the door as set up"), std::string::npos) << output;
  std::map<std::string, FileState> after;
  Snapshot(dir.path(), "", after);
  // Equal counts, with every earlier name found again below, mean that no entry was added and none
  // removed.
  ASSERT_EQ(after.size(), before.size()) << output;
  for (const auto& [name, state] : before) {
    SCOPED_TRACE(name);
    ASSERT_EQ(after.count(name), 1u);
    const FileState& now = after[name];
    EXPECT_TRUE(now.content == state.content);
    EXPECT_EQ(now.size, state.size);
    EXPECT_EQ(now.mode, state.mode);
    EXPECT_EQ(now.mtime.tv_sec, state.mtime.tv_sec);
    EXPECT_EQ(now.mtime.tv_nsec, state.mtime.tv_nsec);
  }
}

// Writes `tail` into `path` after `hole_bytes` bytes that were never written: a file of that
// size that takes no room on the disk, whose first line is `hole_bytes` NUL bytes.
bool MakeSparseFile(const std::string& path, off_t hole_bytes, const std::string& tail) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok =
      ftruncate(fd, hole_bytes) == 0 &&
      pwrite(fd, tail.data(), tail.size(), hole_bytes) == static_cast<ssize_t>(tail.size());
  close(fd);
  return ok;
}

// A list, a configuration file and a drop file that each hold one line of half a gibibyte:
// the check reads them all in a fraction of that memory (its address space held to 200 MB),
// counts the list's one line, and finds the set-up ready.
TEST(CheckE2E, OneHugeLineInAnyFileCostsTheCheckNoMoreMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit in a limit on the address space";
#endif
  constexpr off_t kHuge = off_t{1} << 29;
  TempDir dir;
  dir.MakeDir("lists");
  ASSERT_TRUE(MakeSparseFile(dir.Host("lists/files.bbs"), kHuge, ""));
  ASSERT_TRUE(MakeSparseFile(dir.Host("TARNWICK.CFG"), kHuge,
                             "\r\nBBSNAME=Test Board\r\nLISTPATH=C:\\LISTS\r\n"
                             "BOARDNAME=Utilities\r\nBOARDFILE=FILES.BBS\r\n"));
  // Line 4 of a DOOR.SYS is one no map reads: here an "x" and half a gibibyte of NULs.
  const std::string door_sys = DoorSys(DoorSysLines{});
  size_t line4 = 0;
  for (int i = 0; i < 3; ++i) line4 = door_sys.find("\r\n", line4) + 2;
  const std::string head = door_sys.substr(0, line4) + "x";
  const std::string rest = door_sys.substr(door_sys.find("\r\n", line4));
  const int fd = open(dir.Host("DOOR.SYS").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  ASSERT_EQ(pwrite(fd, rest.data(), rest.size(), static_cast<off_t>(head.size()) + kHuge),
            static_cast<ssize_t>(rest.size()));
  close(fd);
  std::string output;
  EXPECT_EQ(RunCommand({"prlimit", "--as=200000000", "--", TARNWICK_BIN, "--check", "--dir",
                        dir.path(), "--drive", "C=" + dir.path()},
                       {"PATH=/usr/bin:/bin"}, "/", output),
            0)
      << output;
  EXPECT_NE(output.find(": " + std::to_string(kHuge) + " bytes, "), std::string::npos) << output;
  EXPECT_NE(output.find(", 1 line\n"), std::string::npos) << output;
  EXPECT_NE(output.find("  caller: Ada Lovelace (security 100)"), std::string::npos) << output;
  EXPECT_NE(output.find("ready: a caller can use the door as set up"), std::string::npos) << output;
}

// A second node set up on the line a door is in a call on: the check names the door.
TEST(CheckE2E, FindsPortOnesLineHeldByADoorInACall) {
  TempDir dir;
  MakeDoorDir(dir, "COM1:");
  const std::vector<std::string> env = {"TARNWICK_DRIVE_C=" + dir.path(), "WCPORTID=1",
                                        "WCIRQID=4"};
  DoorProcess door(DoorProcess::Options{dir.path(), env, /*console=*/true, /*line=*/true});
  ASSERT_TRUE(door.WaitForCaller(" Your choice: "));
  // The check starts only once the door is reading its line, so the line is surely held by then.
  ASSERT_TRUE(door.WaitUntilWaitingForInput(DoorProcess::Input::kLine));
  std::string output;
  std::vector<std::string> check_env = env;
  check_env.push_back("PATH=/usr/bin:/bin");
  EXPECT_EQ(RunCommand({TARNWICK_BIN, "--check", "--line", door.line_path()}, check_env, dir.path(),
                       output),
            1)
      << output;
  EXPECT_NE(output.find("problem: " + door.line_path() + " is held by pid " +
                        std::to_string(door.pid()) + " (tarnwick)"),
            std::string::npos)
      << output;
  // The call still takes an answer and ends with status 0, so the check did not disturb the door.
  door.SendFromCaller("0\r");
  EXPECT_EQ(door.WaitExit(), 0);
}

}  // namespace
}  // namespace tarnwick
