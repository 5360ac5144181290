/*
 * Runs PosixDosFiles against real files in a temporary directory, which the fixture presents as
 * drive C: through the function that looks up drive variables. Tests lay out host files, then
 * address them by DOS names through Find, OpenForReading, OpenHandle and DescribeFailure, and
 * compare the names, attributes, stamps and error numbers that come back. A second instance whose
 * lookup returns null sees the host's own root instead. Some results depend on the rights of the
 * process, so those checks are skipped for root. Two tests change the current directory, which the
 * whole process shares, and put it back at the end.
 */
#include "dosfs/posix_dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "fakes/temp_dir.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// Packs a date as DOS does: years since 1980 from bit 9, the month from bit 5, the day below.
// 1995-07-03 gives 15 << 9 | 7 << 5 | 3 = 7907. Years outside 1980 to 2107 do not fit the seven
// bits.
uint16_t PackedDate(int year, int month, int day) {
  return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}
// Seconds are stored in units of two so that they fit five bits, which loses the odd second:
// 9:30:07 packs the same as 9:30:06.
uint16_t PackedTime(int hour, int minute, int second) {
  return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

// Keeps the order of the entries, so comparing the result with a list checks the sorting of Find
// as well as its matches.
std::vector<std::string> Names(const std::vector<DosFindEntry>& entries) {
  std::vector<std::string> names;
  for (const DosFindEntry& entry : entries) names.push_back(entry.name);
  return names;
}

// A temporary directory that stands for drive C:.
class PosixDosFilesTest : public ::testing::Test {
 protected:
  std::string Host(const std::string& relative) const { return dir_.Host(relative); }
  void MakeFile(const std::string& relative, const std::string& content = "") const {
    dir_.MakeFile(relative, content);
  }
  void MakeDir(const std::string& relative) const { dir_.MakeDir(relative); }
  // The ASSERT leaves this helper only; after a failure the calling test is marked as failed but
  // runs on.
  void SetMtime(const std::string& relative, time_t when) const {
    ASSERT_TRUE(dir_.SetMtime(relative, when));
  }
  static bool IsRoot() { return geteuid() == 0; }

  // The order of these three members matters: root_ is initialised from dir_, and the lookup in
  // files_ reads root_ through this. Destruction runs the other way, so files_ is gone before the
  // directory object is.
  TempDir dir_;
  const std::string root_ = dir_.path();
  PosixDosFiles files_{[this](const char* variable) -> const char* {
    return std::string(variable) == "TARNWICK_DRIVE_C" ? root_.c_str() : nullptr;
  }};
};

TEST_F(PosixDosFilesTest, FindsNamesIgnoringCaseInByteOrder) {
  MakeFile("List.Txt", "12345");
  MakeFile("readme");
  MakeDir("Sub/Inner");
  MakeFile("Sub/Inner/file.DAT", "xy");

  // Byte order puts upper case before lower case, so "Sub" comes ahead of "readme".
  EXPECT_EQ(Names(files_.Find("C:\\*.*", kSearchAll)),
            (std::vector<std::string>{"List.Txt", "Sub", "readme"}));
  EXPECT_EQ(Names(files_.Find("C:\\*", kSearchAll)), (std::vector<std::string>{"Sub", "readme"}));
  EXPECT_EQ(Names(files_.Find("C:\\l?st.*", kSearchAll)), std::vector<std::string>{"List.Txt"});

  const std::vector<DosFindEntry> found = files_.Find("c:/sub\\INNER/FILE.dat", kSearchAll);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "file.DAT");
  EXPECT_EQ(found[0].size, 2u);
  EXPECT_EQ(found[0].attributes & ~kAttrReadOnly, kAttrArchive);

  int fd = -1;
  ASSERT_EQ(files_.OpenForReading("C:\\SUB\\INNER\\FILE.DAT", fd), 0);
  // Four zeroed bytes for a two-byte file leave a terminator behind "xy", which the std::string
  // below relies on.
  char bytes[4] = {};
  EXPECT_EQ(read(fd, bytes, sizeof bytes), 2);
  EXPECT_EQ(std::string(bytes), "xy");
  // The descriptor must not leak into a program started by exec, and it must be in blocking mode
  // when the caller gets it.
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  close(fd);
}

TEST_F(PosixDosFilesTest, PrefersTheExactNameAmongCaseVariants) {
  // The host file system has to tell case apart, or these three calls would write one file. The
  // sizes 1, 2 and 3 show which variant was found.
  MakeFile("abc.txt", "1");
  MakeFile("ABC.TXT", "22");
  MakeFile("Abc.txt", "333");
  struct Case {
    const char* pattern;
    const char* want_name;
    uint32_t want_size;
  };
  const Case cases[] = {
      {"C:\\abc.txt", "abc.txt", 1},
      {"C:\\ABC.TXT", "ABC.TXT", 2},
      {"C:\\Abc.txt", "Abc.txt", 3},
      {"C:\\aBC.tXT", "ABC.TXT", 2},  // no exact match: the first in byte order
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const std::vector<DosFindEntry> found = files_.Find(c.pattern, kSearchAll);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, c.want_name);
    EXPECT_EQ(found[0].size, c.want_size);
  }
  // A pattern with wildcards lists all the variants; the choice of a single one is made for plain
  // names.
  EXPECT_EQ(files_.Find("C:\\*.TXT", kSearchAll).size(), 3u);
}

TEST_F(PosixDosFilesTest, SeesEntriesThroughDosEyes) {
  MakeDir("sub/d");
  MakeFile("sub/.hid");
  MakeFile("sub/f.txt");
  const uint8_t w = kAttrReadOnly;  // never compared: root may write everything

  const std::vector<DosFindEntry> all = files_.Find("C:\\SUB\\*.*", kSearchAll);
  ASSERT_EQ(Names(all), (std::vector<std::string>{".", "..", ".hid", "d", "f.txt"}));
  // A leading dot makes a host name hidden, but "." and ".." count as plain directories.
  const uint8_t want[] = {kAttrDirectory, kAttrDirectory, kAttrHidden | kAttrArchive,
                          kAttrDirectory, kAttrArchive};
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].name);
    EXPECT_EQ(all[i].attributes & ~w, want[i]);
  }
  EXPECT_EQ(all[3].size, 0u);  // DOS reports no size for a directory

  struct Case {
    uint8_t search;
    std::vector<std::string> want;
  };
  // The hidden and directory bits of the search add entries of that kind to the ordinary files,
  // which are found even with 0. The read-only, archive and system bits add nothing here, so the
  // last case finds the same as the first.
  const Case cases[] = {
      {0, {"f.txt"}},
      {kAttrHidden, {".hid", "f.txt"}},
      {kAttrDirectory, {".", "..", "d", "f.txt"}},
      {kAttrReadOnly | kAttrArchive | kAttrSystem, {"f.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.search));
    EXPECT_EQ(Names(files_.Find("C:\\SUB\\*.*", c.search)), c.want);
  }
  // "." and ".." only when the pattern matches them, and never at a root.
  EXPECT_EQ(Names(files_.Find("C:\\SUB\\*.TXT", kSearchAll)), std::vector<std::string>{"f.txt"});
  EXPECT_EQ(Names(files_.Find("C:\\SUB\\..", kSearchAll)), std::vector<std::string>{".."});
  EXPECT_EQ(Names(files_.Find("C:\\*.*", kSearchAll)), std::vector<std::string>{"sub"});
  EXPECT_TRUE(files_.Find("C:\\.", kSearchAll).empty());
  PosixDosFiles host_root([](const char*) -> const char* { return nullptr; });
  // What the real root holds differs between machines, so only the absence of the two dot entries
  // can be checked.
  for (const DosFindEntry& entry : host_root.Find("\\*.*", kSearchAll)) {
    EXPECT_NE(entry.name, ".");
    EXPECT_NE(entry.name, "..");
  }
}

TEST_F(PosixDosFilesTest, ReadOnlyIsWhatTheProcessCannotWrite) {
  // A sysctl file that not even root may write, where there is one.
  const char* kUnwritable = "/proc/sys/kernel/ostype";
  if (access(kUnwritable, F_OK) == 0 && access(kUnwritable, W_OK) != 0) {
    PosixDosFiles host_root([](const char*) -> const char* { return nullptr; });
    // A search for attributes of 0 still finds the file: being read-only does not hide it.
    const std::vector<DosFindEntry> found = host_root.Find("C:\\PROC\\SYS\\KERNEL\\OSTYPE", 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].attributes, kAttrReadOnly | kAttrArchive);
  }
  // The rest needs rights that chmod can take away, which root keeps anyway.
  if (IsRoot()) GTEST_SKIP() << "root may write every file in the temporary directory";
  MakeFile("ro.txt");
  MakeFile("rw.txt");
  chmod(Host("ro.txt").c_str(), 0444);
  const std::vector<DosFindEntry> found = files_.Find("C:\\R?.TXT", kSearchAll);
  ASSERT_EQ(Names(found), (std::vector<std::string>{"ro.txt", "rw.txt"}));
  EXPECT_EQ(found[0].attributes, kAttrReadOnly | kAttrArchive);
  EXPECT_EQ(found[1].attributes, kAttrArchive);
  int16_t handle = 0;
  // Access codes are 0 for reading, 1 for writing and 2 for both. Mode 0444 refuses the two that
  // write and still allows the first.
  EXPECT_EQ(files_.OpenHandle("C:\\RO.TXT", 1, handle), kDosAccessDenied);
  EXPECT_EQ(files_.OpenHandle("C:\\RO.TXT", 2, handle), kDosAccessDenied);
  EXPECT_EQ(files_.OpenHandle("C:\\RO.TXT", 0, handle), 0);
  // With mode 0 the name still resolves, because that needs rights to the directory and not to the
  // file. The open then fails with access denied rather than file not found.
  chmod(Host("rw.txt").c_str(), 0);
  EXPECT_EQ(files_.OpenHandle("C:\\RW.TXT", 0, handle), kDosAccessDenied);
}

TEST_F(PosixDosFilesTest, GivesDosErrorNumbers) {
  MakeDir("sub");
  MakeFile("sub/f.txt");
  struct Case {
    std::string name;
    int want;
  };
  // A missing last component is a file not found, while a missing or unsuitable one before it is a
  // path not found. Wildcards are not expanded when opening, so they fail by the same rule. A
  // directory is denied however it is spelled, be it with a trailing separator, with "." or as a
  // bare drive. The count of 17 in the last name is 12 characters, the zero byte and "junk".
  const Case cases[] = {
      {"C:\\SUB\\F.TXT", 0},
      {"C:\\SUB\\MISSING.TXT", kDosFileNotFound},
      {"C:\\NOPE\\F.TXT", kDosPathNotFound},
      {"C:\\SUB\\F.TXT\\X", kDosPathNotFound},  // a file on the way
      {"C:\\SUB\\*.TXT", kDosFileNotFound},
      {"C:\\S*\\F.TXT", kDosPathNotFound},
      {"C:\\SUB", kDosAccessDenied},
      {"C:\\SUB\\", kDosAccessDenied},
      {"C:\\SUB\\.", kDosAccessDenied},
      {"C:", kDosAccessDenied},
      {"C:\\..\\X", kDosPathNotFound},  // a drive's root has no parent
      {"C:\\SUB\\..\\SUB\\F.TXT", 0},
      {"D:\\NO\\SUCH\\DRIVE\\DIR", kDosPathNotFound},
      {"", kDosFileNotFound},
      {std::string("C:\\SUB\\F.TXT\0junk", 17), 0},  // a name ends at its zero byte
  };
  // The pointer returned must outlive the call, so it comes from the member root_ or a literal and
  // never from the local name.
  PosixDosFiles files([this](const char* variable) -> const char* {
    const std::string name = variable;
    if (name == "TARNWICK_DRIVE_C") return root_.c_str();
    if (name == "TARNWICK_DRIVE_D") return "/nonexistent-tarnwick-drive";
    return nullptr;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 99 lies outside the range of valid handles, so finding it unchanged below proves that a
    // failed open leaves the output alone.
    int16_t handle = 99;
    const int error = files.OpenHandle(c.name, 0, handle);
    EXPECT_EQ(error, c.want);
    if (error == 0) {
      EXPECT_EQ(files.CloseHandle(handle), 0);
    } else {
      EXPECT_EQ(handle, 99);
    }
    int fd = -1;
    EXPECT_EQ(files.OpenForReading(c.name, fd), c.want);
    if (fd >= 0) close(fd);
  }
  int16_t handle = 0;
  EXPECT_EQ(files.OpenHandle("C:\\SUB\\F.TXT", 3, handle), 12);    // invalid access code
  EXPECT_EQ(files.OpenHandle("C:\\SUB\\F.TXT", 0x40, handle), 0);  // sharing bits ignored
  EXPECT_TRUE(files.Find("C:\\NOPE\\*.*", kSearchAll).empty());
  // Find has no error number to give: a missing directory and a name with nothing after its last
  // separator both yield an empty list.
  EXPECT_TRUE(files.Find("C:\\SUB\\", kSearchAll).empty());
}

TEST_F(PosixDosFilesTest, HandlesAreNumberedLikeDosAndRunOut) {
  MakeFile("f.txt");
  std::vector<int16_t> handles;
  for (int i = 0; i < PosixDosFiles::kHandleCount; ++i) {
    int16_t handle = 0;
    ASSERT_EQ(files_.OpenHandle("C:\\F.TXT", 0, handle), 0);
    // DOS keeps handles 0 to 4 for its standard devices, so the first file opened gets 5.
    EXPECT_EQ(handle, 5 + i);
    handles.push_back(handle);
  }
  int16_t handle = 0;
  EXPECT_EQ(files_.OpenHandle("C:\\F.TXT", 0, handle), kDosTooManyOpenFiles);
  EXPECT_EQ(files_.CloseHandle(7), 0);
  EXPECT_EQ(files_.CloseHandle(7), kDosInvalidHandle);
  // The table is full except for the slot just closed, so this open succeeds only if closing made
  // 7 available again.
  ASSERT_EQ(files_.OpenHandle("C:\\F.TXT", 0, handle), 0);
  EXPECT_EQ(handle, 7);
  uint16_t time = 0;
  uint16_t date = 0;
  // All slots are in use at this point, so these numbers are refused for being out of range and
  // not for being closed: 0 and 4 lie below the first handle, 20 above the last.
  for (int16_t bad : {0, 4, 20, -1}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(files_.CloseHandle(bad), kDosInvalidHandle);
    EXPECT_EQ(files_.GetHandleStamp(bad, time, date), kDosInvalidHandle);
  }
}

TEST_F(PosixDosFilesTest, PacksStampsAndClampsThemToDosYears) {
  MakeFile("stamp.txt");
  struct Case {
    time_t when;
    uint16_t want_time;
    uint16_t want_date;
  };
  // Stamps are compared as local time, since the DOS format has no zone. A time before 1980
  // becomes the first moment the format can hold, even when it is one second too early, and a time
  // after 2107 becomes the last one, 23:59:58 on December 31. The year 2044 needs a time_t wider
  // than 32 bits.
  const Case cases[] = {
      {LocalTime(1995, 7, 3, 14, 5, 6), PackedTime(14, 5, 6), PackedDate(1995, 7, 3)},
      {LocalTime(2005, 1, 15, 9, 30, 7), PackedTime(9, 30, 6), PackedDate(2005, 1, 15)},
      {LocalTime(2044, 2, 29, 23, 59, 59), PackedTime(23, 59, 58), PackedDate(2044, 2, 29)},
      {LocalTime(1975, 6, 1, 12, 0, 0), 0, PackedDate(1980, 1, 1)},
      {LocalTime(1979, 12, 31, 23, 59, 59), 0, PackedDate(1980, 1, 1)},
      {LocalTime(2120, 6, 1, 12, 0, 0), PackedTime(23, 59, 58), PackedDate(2107, 12, 31)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    SetMtime("stamp.txt", c.when);
    const std::vector<DosFindEntry> found = files_.Find("C:\\STAMP.TXT", kSearchAll);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].time, c.want_time);
    EXPECT_EQ(found[0].date, c.want_date);
    int16_t handle = 0;
    // The stamp of an open handle must agree with the one Find gives for the same file, clamping
    // included.
    ASSERT_EQ(files_.OpenHandle("C:\\STAMP.TXT", 0, handle), 0);
    uint16_t time = 0;
    uint16_t date = 0;
    EXPECT_EQ(files_.GetHandleStamp(handle, time, date), 0);
    EXPECT_EQ(time, c.want_time);
    EXPECT_EQ(date, c.want_date);
    EXPECT_EQ(files_.CloseHandle(handle), 0);
  }
}

TEST_F(PosixDosFilesTest, SaturatesTheSize) {
  MakeFile("huge.bin");
  // 5 << 30 is 5368709120, above the 4294967295 that 32 bits can hold. Cutting off the high bits
  // would report 1073741824, a believable but wrong size.
  ASSERT_EQ(truncate(Host("huge.bin").c_str(), 5LL << 30), 0);  // sparse: takes no space
  const std::vector<DosFindEntry> found = files_.Find("C:\\HUGE.BIN", kSearchAll);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].size, 0xFFFFFFFFu);
}

TEST_F(PosixDosFilesTest, LongNamesGetAliasesThatOpenThem) {
  MakeDir("lists");
  MakeFile("lists/a long file name.txt", "first");
  MakeFile("lists/longfilename.txt", "second");
  MakeFile("lists/longfilename.text", "third");
  MakeFile("lists/short.txt", "fourth");
  // Different dates make it possible to tell below which host file stands behind each alias.
  SetMtime("lists/a long file name.txt", LocalTime(2001, 1, 1, 1, 0, 0));
  SetMtime("lists/longfilename.txt", LocalTime(2002, 2, 2, 2, 0, 0));

  const std::vector<DosFindEntry> found = files_.Find("C:\\LISTS\\*.TXT", kSearchAll);
  ASSERT_EQ(Names(found), (std::vector<std::string>{"ALONGF~1.TXT", "LONGFI~1.TXT", "short.txt"}));
  EXPECT_EQ(found[0].date, PackedDate(2001, 1, 1));
  EXPECT_EQ(found[1].date, PackedDate(2002, 2, 2));
  // Both aliases carry the number 1, because names clash only when the extension is the same too:
  // "LONGFI~1.TEX" and "LONGFI~1.TXT" already differ.
  EXPECT_EQ(Names(files_.Find("C:\\LISTS\\LONGFI~?.*", kSearchAll)),
            (std::vector<std::string>{"LONGFI~1.TEX", "LONGFI~1.TXT"}));

  // Each shown name finds and opens the entry it stands for, in any case.
  const char* expected[] = {"first", "second", "fourth"};
  for (size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(found[i].name);
    const std::vector<DosFindEntry> again = files_.Find("C:\\LISTS\\" + found[i].name, kSearchAll);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].name, found[i].name);
    EXPECT_EQ(again[0].date, found[i].date);
    int fd = -1;
    std::string lower = found[i].name;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char may hold.
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    ASSERT_EQ(files_.OpenForReading("C:\\lists\\" + lower, fd), 0);
    char bytes[16] = {};
    // Reading one byte less than the zeroed buffer holds keeps a terminator at its end.
    EXPECT_GT(read(fd, bytes, sizeof bytes - 1), 0);
    EXPECT_EQ(std::string(bytes), expected[i]);
    close(fd);
    int16_t handle = 0;
    EXPECT_EQ(files_.OpenHandle("C:\\LISTS\\" + found[i].name, 0, handle), 0);
  }
  // The host name itself, ignoring case, finds the entry under its alias.
  EXPECT_EQ(Names(files_.Find("C:\\LISTS\\LONGFILENAME.TXT", kSearchAll)),
            std::vector<std::string>{"LONGFI~1.TXT"});
}

TEST_F(PosixDosFilesTest, NeverOpensOrBlocksOnAnythingButARegularFile) {
  // Nobody writes to this pipe, so an ordinary blocking open for reading would wait without end.
  ASSERT_EQ(mkfifo(Host("pipe").c_str(), 0600), 0);
  MakeDir("dir");
  const auto start = std::chrono::steady_clock::now();
  int fd = -1;
  EXPECT_EQ(files_.OpenForReading("C:\\PIPE", fd), kDosAccessDenied);
  EXPECT_EQ(fd, -1);
  int16_t handle = 0;
  EXPECT_EQ(files_.OpenHandle("C:\\PIPE", 0, handle), kDosAccessDenied);
  EXPECT_EQ(files_.OpenForReading("C:\\DIR", fd), kDosAccessDenied);
  PosixDosFiles host_root([](const char*) -> const char* { return nullptr; });
  // The null device opens and reads without trouble on the host, so this refusal must come from
  // the check for a regular file and not from an error of open.
  EXPECT_EQ(host_root.OpenForReading("C:\\DEV\\NULL", fd), kDosAccessDenied);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  const std::vector<DosFindEntry> found = files_.Find("C:\\PIPE", kSearchAll);
  ASSERT_EQ(found.size(), 1u);
  // A pipe is still listed, but with neither the archive bit of a regular file nor the directory
  // bit.
  EXPECT_EQ(found[0].attributes & ~kAttrReadOnly, 0);
}

TEST_F(PosixDosFilesTest, SkipsDanglingLinksAndFollowsLinkedDirectories) {
  MakeDir("real");
  MakeFile("real/f.txt");
  // The target is relative to the directory that holds the link, so "real" is found wherever the
  // temporary directory lies.
  ASSERT_EQ(symlink("real", Host("linked").c_str()), 0);
  ASSERT_EQ(symlink("missing", Host("dangling").c_str()), 0);
  const std::vector<DosFindEntry> found = files_.Find("C:\\*", kSearchAll);
  ASSERT_EQ(Names(found), (std::vector<std::string>{"linked", "real"}));
  // The attributes describe what the link points to, which is why a linked directory can also be
  // searched.
  EXPECT_TRUE(found[0].attributes & kAttrDirectory);
  EXPECT_EQ(Names(files_.Find("C:\\LINKED\\*.TXT", kSearchAll)), std::vector<std::string>{"f.txt"});
  int fd = -1;
  EXPECT_EQ(files_.OpenForReading("C:\\DANGLING", fd), kDosFileNotFound);
}

TEST_F(PosixDosFilesTest, DrivesAndNamesWithoutDrive) {
  MakeDir("sub");
  MakeFile("sub/here.txt", "here");
  // Unset, a drive stands for "/"; so does a leading separator without a drive.
  PosixDosFiles host_root([](const char*) -> const char* { return nullptr; });
  // Host gives an absolute path, and its leading '/' serves as the separator after "E:".
  std::string dos_name = "E:" + Host("sub/here.txt");
  EXPECT_EQ(host_root.Find(dos_name, kSearchAll).size(), 1u);
  EXPECT_EQ(host_root.Find(Host("SUB/HERE.TXT"), kSearchAll).size(), 1u);
  // A drive's directory without a separator after the drive is the drive's root.
  EXPECT_EQ(files_.Find("C:SUB\\HERE.TXT", kSearchAll).size(), 1u);

  // A name without a drive is relative to the current directory.
  const fs::path previous = fs::current_path();
  // The current directory belongs to the whole process and must be restored below. The checks
  // until then are EXPECTs, which carry on after a failure; an ASSERT would return and leave later
  // tests in this directory.
  fs::current_path(Host("sub"));
  EXPECT_EQ(Names(files_.Find("HERE.TXT", kSearchAll)), std::vector<std::string>{"here.txt"});
  EXPECT_EQ(Names(files_.Find("*.*", kSearchAll)),
            (std::vector<std::string>{".", "..", "here.txt"}));
  // ".." works here because the search starts in a subdirectory of the host, whereas the root of a
  // drive has no parent.
  EXPECT_EQ(files_.Find("..\\SUB\\HERE.TXT", kSearchAll).size(), 1u);
  int fd = -1;
  EXPECT_EQ(files_.OpenForReading(".\\here.txt", fd), 0);
  if (fd >= 0) close(fd);
  fs::current_path(previous);
}

TEST(DosErrorFromErrno, MapsHostErrors) {
  struct Case {
    int host_errno;
    bool on_the_way;
    int want;
  };
  // ENOENT is the one error listed with both values of the flag: it means a missing path while
  // components are still being resolved and a missing file at the last one.
  const Case cases[] = {
      {ENOENT, false, kDosFileNotFound},
      {ENOENT, true, kDosPathNotFound},
      {ENOTDIR, false, kDosPathNotFound},
      {ELOOP, false, kDosPathNotFound},
      {ENAMETOOLONG, false, kDosPathNotFound},
      {EMFILE, false, kDosTooManyOpenFiles},
      {ENFILE, false, kDosTooManyOpenFiles},
      {EACCES, false, kDosAccessDenied},
      {EISDIR, false, kDosAccessDenied},
      {EROFS, false, kDosAccessDenied},
      {EBADF, false, kDosInvalidHandle},
      {ENOMEM, false, 8},
      {EIO, false, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host_errno);
    EXPECT_EQ(DosErrorFromErrno(c.host_errno, c.on_the_way), c.want);
  }
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// What the sysop is told of a name that cannot be read: its host path, as far as the name
// resolves and the rest as written, and the system's own reason.
TEST_F(PosixDosFilesTest, DescribesAFailureByItsHostPathAndTheSystemsReason) {
  MakeDir("Lists");
  MakeFile("Lists/files.bbs", "x");
  MakeFile("plain.txt");
  ASSERT_EQ(mkfifo(Host("Lists/pipe").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string want;
  };
  // Components that resolve appear in their host spelling, so "LISTS" becomes "Lists"; from the
  // first one that does not, the text stays as written, as in "NOWHERE/FILES.BBS". "plain.txt"
  // does resolve, and the failure comes from looking for something inside a file. A name that
  // opens after all is reported as readable now.
  const Case cases[] = {
      {"C:\\LISTS\\FILES.BBS", Host("Lists/files.bbs") + ": readable now"},
      {"C:\\LISTS\\MISSING.BBS", Host("Lists/MISSING.BBS") + ": No such file or directory"},
      {"C:\\NOWHERE\\FILES.BBS", Host("NOWHERE/FILES.BBS") + ": No such file or directory"},
      {"C:\\PLAIN.TXT\\FILES.BBS", Host("plain.txt/FILES.BBS") + ": Not a directory"},
      {"C:\\LISTS", Host("Lists") + ": Is a directory"},
      {"C:\\LISTS\\PIPE", Host("Lists/pipe") + ": not a regular file"},
      {"C:\\LISTS\\*.XYZ", Host("Lists/*.XYZ") + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(files_.DescribeFailure(c.name), c.want);
  }
  // A name without a drive is shown from the current directory.
  const fs::path before = fs::current_path();
  fs::current_path(Host("Lists"));
  EXPECT_EQ(files_.DescribeFailure("GONE.BBS"),
            Host("Lists/GONE.BBS") + ": No such file or directory");
  fs::current_path(before);

  // Root reads every file whatever its mode (the end-to-end test runs the door as nobody).
  if (!IsRoot()) {
    // This has to follow the table above, whose first case expects the same file to be readable.
    chmod(Host("Lists/files.bbs").c_str(), 0);
    EXPECT_EQ(files_.DescribeFailure("C:\\LISTS\\FILES.BBS"),
              Host("Lists/files.bbs") + ": Permission denied");
  }
}

}  // namespace
}  // namespace tarnwick
