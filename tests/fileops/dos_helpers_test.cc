/*
 * Exercises the DOS-style file helpers twice: over a real temporary directory mapped to drive C:,
 * and over an in-memory fake that can be told to fail or to raise a critical error. Names go in
 * ended by a zero byte, and results come back through reference arguments, so the tests preload
 * those with odd values to see what a call leaves alone. Error codes come in two ranges: 256 plus
 * the DOS error number when DOS refuses a call, and a bare small number for a recorded critical
 * error or a template that is too short. Several tests carry an open handle or an armed failure
 * from one step to the next, so the order of their steps matters.
 */
#include "fileops/dos_helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "dosfs/critical_error.h"
#include "dosfs/posix_dos_files.h"
#include "fakes/fake_dos_files.h"
#include "fakes/temp_dir.h"

namespace tarnwick {
namespace {

using Call = FakeDosFiles::Call;

// Built with an explicit length because a "\0" literal would convert to an empty string. Being a
// std::string, it also makes `"..." + kZero` a string concatenation.
const std::string kZero(1, '\0');

// DOS date word: seven bits of years since 1980, four of month, five of day. 1995-07-03 gives 15
// << 9 | 7 << 5 | 3 = 7907. Years must lie in 1980 to 2107 to fit.
uint16_t PackedDate(int year, int month, int day) {
  return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}
// DOS time word, whose five low bits count two-second steps, so an odd second is lost: 14:05:07
// stores 3 and reads back as 14:05:06.
uint16_t PackedTime(int hour, int minute, int second) {
  return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

// ListDirectory writes into the text already in each record, so records need their full 40 bytes
// beforehand. The columns are: 0-4 attribute letters R, H, S, A, D; 5-12 time; 13-22 date; 23-26
// size, low byte first; 27-39 name.
DirRecordArray BlankRecords() {
  DirRecordArray records;
  records.fill(std::string(40, ' '));
  return records;
}

// A temporary directory as drive C:, seen through the real file services.
class DosHelpersOnDisk : public ::testing::Test {
 protected:
  // Starts from -1 so that a call which fails to set the count cannot pass for "no matches".
  int16_t Count(const std::string& pattern) {
    int16_t count = -1;
    CountMatchingFiles(files_, pattern + kZero, count);
    return count;
  }

  TempDir dir_;
  // Declared before files_, whose lambda returns a pointer into this string: members are built in
  // this order and destroyed in reverse, so the pointer stays valid as long as files_ exists.
  const std::string root_ = dir_.path();
  PosixDosFiles files_{[this](const char* variable) -> const char* {
    return std::string(variable) == "TARNWICK_DRIVE_C" ? root_.c_str() : nullptr;
  }};
};

TEST_F(DosHelpersOnDisk, CountsMatchingEntries) {
  dir_.MakeFile("TARNWICK.CFG");
  dir_.MakeDir("DOOR.SYS");
  dir_.MakeFile(".hidden.txt");
  dir_.MakeDir("lists/old");
  dir_.MakeFile("lists/a.txt");
  dir_.MakeFile("lists/b.txt");
  struct Case {
    const char* pattern;
    int16_t want;
  };
  // Upper-case patterns must find the lower-case host names made above. For C:\*.TXT the one
  // candidate is .hidden.txt, since a.txt and b.txt lie a level deeper. A path ending in a
  // backslash and an empty pattern both count 0.
  const Case cases[] = {
      {"C:\\TARNWICK.CFG", 1}, {"C:\\tarnwick.cfg", 1},
      {"C:\\CALLINFO.BBS", 0}, {"C:\\DOOR.SYS", 1},  // a directory of that name counts
      {"C:\\*.TXT", 1},                              // hidden entries count
      {"C:\\LISTS\\*.*", 5},                         // ".", "..", OLD, A.TXT, B.TXT
      {"C:\\LISTS\\*.TXT", 2}, {"C:\\MISSING\\*.*", 0},
      {"C:\\LISTS\\", 0},      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(Count(c.pattern), c.want);
  }
}

TEST_F(DosHelpersOnDisk, ListsAReadOnlyArchiveFile) {
  dir_.MakeDir("lists");
  // 1234 is 0x04D2, which the record stores as the bytes D2 04 00 00.
  dir_.MakeFile("lists/list.txt", std::string(1234, 'x'));
  // An even second, so that it survives the two-second resolution of DOS times.
  ASSERT_TRUE(dir_.SetMtime("lists/list.txt", LocalTime(1995, 7, 3, 14, 5, 6)));
  chmod(dir_.Host("lists/list.txt").c_str(), 0444);
  DirRecordArray records = BlankRecords();
  ListDirectory(files_, "C:\\LISTS\\LIST.*" + kZero, records);
  const std::string read_only = geteuid() == 0 ? " " : "R";  // root may write anything
  EXPECT_EQ(records[0], read_only + "  A 14:05:06" + "07-03-1995" +
                            std::string("\xD2\x04\x00\x00", 4) + "list.txt" + std::string(5, ' '));
  EXPECT_EQ(records[1], std::string(40, ' '));

  // The name the record shows, without its trailing blanks, opens the file.
  std::string name = DirRecordName(records[0]);
  // The name column is 13 wide and padded with blanks, which would otherwise become part of the
  // name to open.
  name.erase(name.find_last_not_of(' ') + 1);
  int16_t handle = 0;
  int16_t error = -1;
  FileHandleOp(files_, 0, "C:\\LISTS\\" + name + kZero, 0, 0, handle, error);
  EXPECT_EQ(error, 0);
}

TEST_F(DosHelpersOnDisk, FileHandleOpGivesDosCodes) {
  dir_.MakeDir("sub");
  dir_.MakeFile("sub/f.txt");
  ASSERT_TRUE(dir_.SetMtime("sub/f.txt", LocalTime(2005, 1, 15, 9, 30, 0)));
  struct Case {
    const char* name;
    int16_t want;
  };
  // Each code is 256 plus the DOS error: 2 file not found, 3 path not found, 5 access denied, here
  // for opening a directory.
  const Case cases[] = {
      {"C:\\SUB\\MISSING.TXT", 258},
      {"C:\\NOPE\\F.TXT", 259},
      {"C:\\SUB", 261},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 42 is a marker: a failed open must leave the caller's handle variable as it was.
    int16_t handle = 42;
    int16_t error = -1;
    FileHandleOp(files_, 0, c.name + kZero, 0, 0, handle, error);
    EXPECT_EQ(error, c.want);
    EXPECT_EQ(handle, 42);
  }

  int16_t handle = 0;
  int16_t error = -1;
  FileHandleOp(files_, 0, "C:\\SUB\\F.TXT" + kZero, 0, 0, handle, error);
  ASSERT_EQ(error, 0);
  // DOS hands out 0 to 4 as the standard handles, so the first file opened gets 5.
  EXPECT_EQ(handle, 5);
  std::string date = "  -  -  ";
  std::string time = "  :  :  ";
  FileStamp(files_, handle, 1, time, date, error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(date, "01-15-05");
  EXPECT_EQ(time, "09:30:00");
  // An empty name asks for the handle to be closed instead of a file to be opened.
  FileHandleOp(files_, 0, "", 0, 0, handle, error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(handle, 5);  // the close keeps the variable
  // The variable still holds 5, now closed, so closing it again gives 256 + 6, invalid handle. The
  // stamp call below fails the same way.
  FileHandleOp(files_, 0, "", 0, 0, handle, error);
  EXPECT_EQ(error, 262);
  FileStamp(files_, handle, 1, time, date, error);
  EXPECT_EQ(error, 262);
}

TEST(CountMatchingFiles, ReadsThePatternUpToItsZeroByte) {
  FakeDosFiles files;
  files.SetEntries("TARNWICK.CFG", {DosFindEntry{"TARNWICK.CFG", kAttrArchive, 0, 0, 10}});
  int16_t count = -1;
  CountMatchingFiles(files, "TARNWICK.CFG" + kZero + "junk", count);
  EXPECT_EQ(count, 1);
  // Shows that neither the zero byte nor the junk behind it reaches the file services. Checked
  // before the second count, which searches for another pattern.
  EXPECT_EQ(files.find_patterns(), std::vector<std::string>{"TARNWICK.CFG"});
  EXPECT_EQ(files.find_attributes(), std::vector<uint8_t>{kSearchAll});
  CountMatchingFiles(files, "OTHER" + kZero, count);
  EXPECT_EQ(count, 0);
}

TEST(CountMatchingFiles, StopsAtTheLargestCountInsteadOfWrapping) {
  FakeDosFiles files;
  // 65536 matches would wrap a 16-bit count to exactly 0, which looks like "nothing found"; the
  // count must stay at 32767 instead.
  files.SetEntries("*.*", std::vector<DosFindEntry>(65536, DosFindEntry{"X", 0, 0, 0, 0}));
  int16_t count = 0;
  CountMatchingFiles(files, "*.*" + kZero, count);
  EXPECT_EQ(count, 32767);
}

TEST(UpcaseInPlace, ChangesOnlyTheLettersAToZ) {
  struct Case {
    std::string text;
    std::string want;
  };
  // The punctuation includes the direct neighbours of both letter ranges (` and { around a-z, @
  // and [ around A-Z), which catches a range test that is off by one. Bytes above 127 stay as they
  // are, and a zero byte does not end the text.
  const Case cases[] = {
      {"abc-xyz 123", "ABC-XYZ 123"},
      {"\x82\xE1{`~@[", "\x82\xE1{`~@["},
      {"", ""},
      {std::string("a\0z", 3), std::string("A\0Z", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    std::string text = c.text;
    UpcaseInPlace(text);
    EXPECT_EQ(text, c.want);
  }
}

TEST(ListDirectory, WritesRecordsForWhatMatches) {
  FakeDosFiles files;
  files.SetEntries("C:\\LISTS\\LIST.TXT",
                   {DosFindEntry{"LIST.TXT", kAttrReadOnly | kAttrArchive, PackedTime(14, 5, 7),
                                 PackedDate(1995, 7, 3), 1234}});
  // The dates reach into the top bit of the packed word: 2044 is 64 years after 1980, and 64 << 9
  // is 0x8000, while 2107 uses all seven year bits. Reading the word as signed would spoil both.
  files.SetEntries(
      "C:\\LISTS\\*.*",
      {DosFindEntry{".", kAttrDirectory, PackedTime(0, 0, 0), PackedDate(2044, 12, 31), 0},
       DosFindEntry{"SYSTEM.DAT", kAttrHidden | kAttrSystem, PackedTime(23, 59, 58),
                    PackedDate(2107, 1, 2), 0x01020304}});

  DirRecordArray records = BlankRecords();
  ListDirectory(files, "C:\\LISTS\\LIST.TXT" + kZero, records);
  EXPECT_EQ(records[0],
            "R  A 14:05:06"
            "07-03-1995" +
                std::string("\xD2\x04\x00\x00", 4) + "LIST.TXT" + std::string(5, ' '));
  for (size_t i = 1; i < records.size(); ++i) EXPECT_EQ(records[i], std::string(40, ' '));

  // Columns whose bit is clear, and those after the name, keep what was there.
  records.fill(std::string(40, '#'));
  // With '#' as filler, untouched columns show up: "." has just the directory bit, giving "####D",
  // and SYSTEM.DAT is hidden and system, giving "#HS##".
  ListDirectory(files, "C:\\LISTS\\*.*" + kZero, records);
  EXPECT_EQ(records[0],
            "####D00:00:00"
            "12-31-2044" +
                std::string(4, '\0') + "." + std::string(12, '#'));
  EXPECT_EQ(records[1],
            "#HS##23:59:58"
            "01-02-2107" +
                std::string("\x04\x03\x02\x01", 4) + "SYSTEM.DAT" + std::string(3, '#'));
  EXPECT_EQ(records[2], std::string(40, '#'));
}

TEST(ListDirectory, LeavesTheArrayAloneWhenNothingMatches) {
  FakeDosFiles files;
  DirRecordArray records = BlankRecords();
  ListDirectory(files, "C:\\MISSING\\*.*" + kZero, records);
  EXPECT_EQ(records, BlankRecords());
}

TEST(ListDirectory, StaysInsideTheArrayAndItsTexts) {
  FakeDosFiles files;
  std::vector<DosFindEntry> entries;
  for (int i = 0; i < 14; ++i) {
    entries.push_back(DosFindEntry{"F" + std::to_string(i) + ".TXT", kAttrArchive, 0, 0, 0});
  }
  entries[0].name = "ABCDEFGHIJKLMNOP";  // longer than DOS reports: cut at 12
  files.SetEntries("*.TXT", entries);
  DirRecordArray records = BlankRecords();
  records[3] = std::string(30, ' ');  // too short for the name: only what fits is written
  ListDirectory(files, "*.TXT" + kZero, records);
  // The 16-letter name is cut to 12, so the thirteenth name column keeps its blank.
  EXPECT_EQ(records[0].substr(27), "ABCDEFGHIJKL ");
  EXPECT_EQ(records[10].substr(27, 6), "F10.TX");
  EXPECT_EQ(records[3].size(), 30u);
  // A 30-byte record has three bytes from column 27 on, room for "F3." of "F3.TXT"; the record
  // must not grow.
  EXPECT_EQ(records[3].substr(27), "F3.");
}

TEST(FileStamp, FillsTheDigitsOfBothTemplates) {
  FakeDosFiles files;
  files.AddFile("LIST.TXT", PackedTime(9, 30, 0), PackedDate(2005, 1, 15));
  int16_t handle = 0;
  int16_t error = -1;
  FileHandleOp(files, 0, "LIST.TXT" + kZero, 0, 0, handle, error);
  ASSERT_EQ(error, 0);

  struct Case {
    std::string date;
    std::string time;
    int16_t want_error;
    std::string want_date;
    std::string want_time;
  };
  // Digits go to positions 0-1, 3-4 and 6-7; whatever stands at 2, 5 and from 8 on is kept. If
  // either template is shorter than eight characters the code is 2 and both stay unchanged, even
  // the one that is long enough.
  const Case cases[] = {
      {"  -  -  ", "  :  :  ", 0, "01-15-05", "09:30:00"},
      {"xx/xx/xx and more", "........", 0, "01/15/05 and more", "09.30.00"},
      {"  -  - ", "  :  :  ", 2, "  -  - ", "  :  :  "},
      {"  -  -  ", "  :  : ", 2, "  -  -  ", "  :  : "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date + "|" + c.time);
    std::string date = c.date;
    std::string time = c.time;
    FileStamp(files, handle, 1, time, date, error);
    EXPECT_EQ(error, c.want_error);
    EXPECT_EQ(date, c.want_date);
    EXPECT_EQ(time, c.want_time);
  }
}

TEST(FileHandleOp, GivesTheHandleOrTheDosError) {
  FakeDosFiles files;
  files.AddFile("LIST.TXT", 0, 0);
  files.AddDirectory("SUBDIR");
  struct Case {
    std::string name;
    int16_t want_error;
    int16_t want_handle;
  };
  // The cases depend on their order: the third leaves handle 5 open, so the fourth gets 6.
  const Case cases[] = {
      {"MISSING.TXT" + kZero, 258, 42},
      {"SUBDIR" + kZero, 261, 42},
      {"LIST.TXT" + kZero + "ignored", 0, 5},
      {"LIST.TXT" + kZero, 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int16_t handle = 42;
    int16_t error = -1;
    FileHandleOp(files, 0, c.name, 0, 0, handle, error);
    EXPECT_EQ(error, c.want_error);
    EXPECT_EQ(handle, c.want_handle);
  }
  EXPECT_EQ(files.opened_names().back(), "LIST.TXT");

  // From here on opening fails with DOS error 4, reported as 256 + 4. The closes further down are
  // a different call and are not affected.
  files.FailWith(Call::kOpenHandle, kDosTooManyOpenFiles);
  int16_t handle = 42;
  int16_t error = -1;
  FileHandleOp(files, 0, "LIST.TXT" + kZero, 0, 0, handle, error);
  EXPECT_EQ(error, 260);
  EXPECT_EQ(handle, 42);

  handle = 5;
  FileHandleOp(files, 0, "", 0, 0, handle, error);
  EXPECT_EQ(error, 0);
  EXPECT_FALSE(files.IsOpen(5));
  FileHandleOp(files, 0, "", 0, 0, handle, error);
  EXPECT_EQ(error, 262);
}

// A test's own critical-error handler, to see what reaches the handler in force.
int outside_handler_calls = 0;
// Counts its calls, so the test below can tell a guarded error from one that got through.
void OutsideHandler(int) { ++outside_handler_calls; }

TEST(CriticalErrorGuard, TurnsACriticalErrorIntoTheCallsCode) {
  FakeDosFiles files;
  files.AddFile("LIST.TXT", PackedTime(1, 2, 4), PackedDate(1999, 12, 31));
  SetCriticalErrorHandler(OutsideHandler);
  outside_handler_calls = 0;

  // The call succeeds but a critical error was raised during it: its number is the code.
  files.RaiseDuring(Call::kOpenHandle, 0x102);  // the number's low byte counts
  // The open itself works, yet 0x102 & 0xFF = 2 is reported and the handle variable keeps its 42.
  int16_t handle = 42;
  int16_t error = -1;
  FileHandleOp(files, 0, "LIST.TXT" + kZero, 0, 0, handle, error);
  EXPECT_EQ(error, 2);
  EXPECT_EQ(handle, 42);

  // A DOS error wins over the recorded number.
  files.FailWith(Call::kOpenHandle, kDosAccessDenied);
  // The raise armed above is still in force, so both kinds of error occur in this one call; the
  // result is 256 + 5, not 2.
  FileHandleOp(files, 0, "LIST.TXT" + kZero, 0, 0, handle, error);
  EXPECT_EQ(error, 261);

  // Every routine starts with no number recorded.
  files.RaiseDuring(Call::kOpenHandle, 0);
  // Setting both to 0 disarms them. The open then succeeds, showing that no earlier number
  // lingers, and leaves in `handle` the open file that the stamp and close steps below need.
  files.FailWith(Call::kOpenHandle, 0);
  FileHandleOp(files, 0, "LIST.TXT" + kZero, 0, 0, handle, error);
  EXPECT_EQ(error, 0);

  files.RaiseDuring(Call::kGetHandleStamp, kCriticalDriveNotReady);
  std::string date = "  -  -  ";
  std::string time = "  :  :  ";
  FileStamp(files, handle, 1, time, date, error);
  EXPECT_EQ(error, kCriticalDriveNotReady);
  EXPECT_EQ(date, "  -  -  ");  // a failed read writes nothing

  files.RaiseDuring(Call::kCloseHandle, kCriticalGeneralFailure);
  FileHandleOp(files, 0, "", 0, 0, handle, error);
  EXPECT_EQ(error, kCriticalGeneralFailure);

  // The handler in force before is back after each routine, and never saw the guarded errors.
  EXPECT_EQ(GetCriticalErrorHandler(), &OutsideHandler);
  EXPECT_EQ(outside_handler_calls, 0);
  // Outside the helpers an error does reach the handler, which proves that the count of 0 just
  // above means something.
  RaiseCriticalError(kCriticalDriveNotReady);
  EXPECT_EQ(outside_handler_calls, 1);
  // The handler is not tied to this test's objects, so it is taken out again before other tests
  // run.
  SetCriticalErrorHandler(nullptr);
}

TEST(FormatNumberField, RightAlignsTheNumber) {
  struct Case {
    int16_t number;
    const char* want;
  };
  // The field is the first six characters: -32768 fills it exactly, shorter numbers get leading
  // blanks, and the "gh" behind it must survive.
  const Case cases[] = {
      {1995, "  1995"}, {-7, "    -7"}, {-32768, "-32768"}, {0, "     0"}, {32767, " 32767"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    std::string field = "abcdefgh";
    FormatNumberField(c.number, field);
    EXPECT_EQ(field, std::string(c.want) + "gh");
  }
}

}  // namespace
}  // namespace tarnwick
