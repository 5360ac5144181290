/*
 * Feeds made-up and real drop files to ReadDropFile and ReadDoor32Line and checks the values that
 * come out. DropFile turns a map of line numbers into the bytes of a file; ReadDrop puts the file
 * name into a fresh DoorState, wraps the bytes in a TextInput and reads them at a given clock
 * time; the tests then compare fields of st.caller(). The name must be in the state before the
 * read, because it picks the format. Rules common to DOOR.SYS and CALLINFO.BBS run over both
 * through kFormats. Tests on real files skip themselves when those files are absent.
 */
#include "caller/read_drop_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "dosfs/text_input.h"
#include "fakes/ansi_colors.h"
#include "fakes/caller_record_editor.h"
#include "fakes/memory_file.h"

namespace tarnwick {
namespace {

// The random-file test compares its name with this constant as a pointer, not as text, so both
// places have to use this same constant.
constexpr const char* kDoorSys = "DOOR.SYS";
constexpr const char* kCallinfo = "CALLINFO.BBS";

// The date is the same for each caller. End times worked out from the minutes left are shown as
// hours and minutes only, so passing midnight needs no other date in a test.
LocalTime At(int hour, int minute) {
  LocalTime now;
  now.year = 2024;
  now.month = 6;
  now.day = 11;
  now.hour = hour;
  now.minute = minute;
  return now;
}

// Lines 1..count of a drop file, each the given text or empty.
std::string DropFile(const std::map<int, std::string>& given, int count,
                     const std::string& line_end = "\r\n") {
  std::string text;
  // Lines count from 1, as in the formats. An entry of given whose number is above count is
  // silently left out, so a smaller count makes a file that stops early.
  for (int n = 1; n <= count; ++n) {
    auto it = given.find(n);
    text += (it == given.end() ? std::string() : it->second) + line_end;
  }
  return text;
}

// Starts from a new DoorState on each call, so nothing read in one case can leak into the next. At
// the default time of 10:30, a file with no minutes left gives an end time of 10:30.
DoorState ReadDrop(const std::string& name, const std::string& bytes,
                   const LocalTime& now = At(10, 30)) {
  DoorState st;
  st.DropFileName = name;
  TextInput in(MemoryFile(bytes));
  ReadDropFile(in, now, st);
  return st;
}

// Where each field sits in the two formats, for tests that run over both.
struct Format {
  const char* name;
  int lines;
  int baud_line;
  int minutes_line;
  int graphics_line;
  int data_bits_line;
  int caller_line;
};
constexpr Format kFormats[] = {
    {kDoorSys, 52, 2, 19, 20, 3, 10},
    {kCallinfo, 36, 2, 5, 6, 27, 1},
};

TEST(ReadDropFile, DoorSysMap) {
  DoorState st = ReadDrop(kDoorSys, DropFile({{1, "COM2:"},
                                              {2, "14400"},
                                              {3, "8"},
                                              {4, "1"},
                                              {5, "57600"},
                                              {10, "Jane Q Caller"},
                                              {15, "100"},
                                              {19, "45"},
                                              {20, "NG"},
                                              {21, "24"}},
                                             52));
  EXPECT_EQ(st.caller().PortText, "REMOTE");
  EXPECT_EQ(st.caller().PortName, "COM2");
  EXPECT_EQ(st.caller().BaudText, "14400");
  EXPECT_EQ(st.caller().DataBits, 8);
  EXPECT_EQ(st.caller().Parity, 0);
  EXPECT_EQ(st.caller().DteRate, "57600");
  EXPECT_EQ(st.caller().CallerName, "Jane Q Caller");
  EXPECT_EQ(st.caller().FirstName, "Jane");
  EXPECT_EQ(st.caller().SecurityLevel, 100);
  EXPECT_EQ(st.caller().MinutesLeft, 45);
  EXPECT_EQ(st.caller().GraphicsMode, "NG");
  EXPECT_FALSE(st.caller().AnsiEnabled);
  EXPECT_EQ(st.caller().PageLength, 24);
  EXPECT_EQ(st.caller().AuthUntil, "11:15");
}

TEST(ReadDropFile, CallinfoMap) {
  DoorState st = ReadDrop(kCallinfo, DropFile({{1, "Jim Harrer"},
                                               {2, "3"},
                                               {3, "Bakersfield, CA"},
                                               {4, "1000"},
                                               {5, "120"},
                                               {6, "COLOR"},
                                               {23, "23"},
                                               {27, "7"},
                                               {28, "COM0:"},
                                               {29, "COM0"},
                                               {31, "38400"},
                                               {34, "06/11/24 14:30"}},
                                              36));
  EXPECT_EQ(st.caller().CallerName, "Jim Harrer");
  EXPECT_EQ(st.caller().FirstName, "Jim");
  EXPECT_EQ(st.caller().BaudText, "9600");
  EXPECT_EQ(st.caller().SecurityLevel, 1000);
  EXPECT_EQ(st.caller().MinutesLeft, 120);
  EXPECT_EQ(st.caller().GraphicsMode, "COLOR");
  EXPECT_TRUE(st.caller().AnsiEnabled);
  EXPECT_EQ(st.caller().PageLength, 23);
  EXPECT_EQ(st.caller().DataBits, 7);
  EXPECT_EQ(st.caller().Parity, 2);
  EXPECT_EQ(st.caller().PortText, "LOCAL");
  EXPECT_EQ(st.caller().PortName, "COM0");
  EXPECT_EQ(st.caller().DteRate, "38400");
  EXPECT_EQ(st.caller().AuthUntil, "06/11/24 14:30");  // the file's own stamp is kept as it is
}

TEST(ReadDropFile, CallinfoPortTextIsReplaced) {
  // The format writes LOCAL or REMOTE on line 28; only "COM0:" means a local call, so the
  // line's own text never survives.
  struct Case {
    std::string line28;
    std::string want;
  };
  const Case cases[] = {
      {"LOCAL", "REMOTE"}, {"REMOTE", "REMOTE"}, {"COM0:", "LOCAL"}, {"", "REMOTE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line28);
    EXPECT_EQ(ReadDrop(kCallinfo, DropFile({{28, c.line28}}, 36)).caller().PortText, c.want);
  }
}

// A code counts only when it is the whole line: "0" becomes 2400, but "00", " 0" and "0 " stay as
// they are. Text that is no code passes through untouched, so "6" stays "6" and a plain "9600" is
// kept as a speed.
TEST(ReadDropFile, SpeedCodes) {
  struct Case {
    std::string line;
    std::string want;
  };
  const Case cases[] = {
      {"0", "2400"},  {"1", "300"}, {"2", "1200"},    {"3", "9600"},    {"4", "19200"},
      {"5", "38400"}, {"6", "6"},   {"2400", "2400"}, {"9600", "9600"}, {" 0", " 0"},
      {"0 ", "0 "},   {"", ""},     {"00", "00"},
  };
  for (const Format& f : kFormats) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.name) + " line \"" + c.line + "\"");
      EXPECT_EQ(ReadDrop(f.name, DropFile({{f.baud_line, c.line}}, f.lines)).caller().BaudText,
                c.want);
    }
  }
}

// The call is local only for the exact text "COM0:"; without the colon or in lower case it is
// remote. The port name is the first four characters at most, so "COM2:" gives COM2 and "COM10:"
// gives COM1. A shorter line is taken whole.
TEST(ReadDropFile, DoorSysPort) {
  struct Case {
    std::string line1;
    std::string port_text;
    std::string port_name;
  };
  const Case cases[] = {
      {"COM0:", "LOCAL", "COM0"},  {"COM2:", "REMOTE", "COM2"},  {"COM0", "REMOTE", "COM0"},
      {"com0:", "REMOTE", "com0"}, {"COM10:", "REMOTE", "COM1"}, {"", "REMOTE", ""},
      {"C", "REMOTE", "C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line1);
    DoorState st = ReadDrop(kDoorSys, DropFile({{1, c.line1}}, 52));
    EXPECT_EQ(st.caller().PortText, c.port_text);
    EXPECT_EQ(st.caller().PortName, c.port_name);
  }
}

// Parity follows from the data bits after rounding: 2 for exactly 7, otherwise 0. So "7.4" rounds
// to 7 and gets parity 2, while "7.5" rounds to 8 and gets 0. Text that is no number reads as 0.
TEST(ReadDropFile, DataBitsAndParity) {
  struct Case {
    std::string line;
    int data_bits;
    int parity;
  };
  const Case cases[] = {
      {"7", 7, 2},           {"8", 8, 0},   {"", 0, 0},
      {" 7 ", 7, 2},         {"7.4", 7, 2}, {"6.5", 6, 0},        // half to even
      {"7.5", 8, 0},         {"x", 0, 0},   {"99999", 32767, 0},  // outside 16 bits: saturates
      {"-99999", -32768, 0},
  };
  for (const Format& f : kFormats) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.name) + " line \"" + c.line + "\"");
      DoorState st = ReadDrop(f.name, DropFile({{f.data_bits_line, c.line}}, f.lines));
      EXPECT_EQ(st.caller().DataBits, c.data_bits);
      EXPECT_EQ(st.caller().Parity, c.parity);
    }
  }
}

// COLOR has to be the whole line, while GR and RIP count anywhere in it, in upper case only. That
// is why "AGRB" gives colour and " COLOR" does not. A line that gives colour is stored as COLOR
// whatever it said; other text is stored unchanged.
TEST(ReadDropFile, GraphicsModeAndColours) {
  struct Case {
    std::string line;
    std::string mode;
    bool ansi;
  };
  const Case cases[] = {
      {"GR", "COLOR", true},       {"RIP", "COLOR", true},    {"AGRB", "COLOR", true},
      {"RIPGR", "COLOR", true},    {"COLOR", "COLOR", true},  {"gr", "gr", false},
      {"rip", "rip", false},       {"color", "color", false}, {"MONO", "MONO", false},
      {" COLOR", " COLOR", false}, {"", "", false},           {"G R", "G R", false},
  };
  for (const Format& f : kFormats) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.name) + " line \"" + c.line + "\"");
      // The state is built here and not through ReadDrop, because two colour fields must hold old
      // text before the read.
      DoorState st;
      st.DropFileName = f.name;
      st.ColorPrefix = CallerRecordEditor::Of(st).AnsiYellow = "stale";  // replaced either way
      TextInput in(MemoryFile(DropFile({{f.graphics_line, c.line}}, f.lines)));
      ReadDropFile(in, At(12, 0), st);
      EXPECT_EQ(st.caller().GraphicsMode, c.mode);
      EXPECT_EQ(st.caller().AnsiEnabled, c.ansi);
      if (c.ansi) {
        EXPECT_EQ(st.caller().AnsiGreen, kGreen);
        EXPECT_EQ(st.caller().AnsiCyan, kCyan);
        EXPECT_EQ(st.caller().AnsiRed, kRed);
        EXPECT_EQ(st.caller().AnsiYellow, kYellow);
        EXPECT_EQ(st.caller().AnsiWhite, kWhite);
        // The read also sets the current colour prefix, and it starts as yellow.
        EXPECT_EQ(st.ColorPrefix, kYellow);
      } else {
        const CallerRecord& caller = st.caller();
        // Joining the five strings checks them at once: the result is empty only if each of them
        // is.
        EXPECT_EQ(caller.AnsiGreen + caller.AnsiCyan + caller.AnsiRed + caller.AnsiYellow +
                      caller.AnsiWhite,
                  "");
        EXPECT_EQ(st.ColorPrefix, "");
      }
    }
  }
}

// The end time is the clock time plus the rounded minutes, taken round a 24-hour day. 32756
// minutes are 22 days and 1076 minutes, or 17:56, so 10:00 becomes 03:56. 2147483647 leaves 127
// minutes over whole days, giving 12:07, and -2147483648 leaves -128, giving 07:52.
TEST(ReadDropFile, AuthorisedUntilFromMinutesLeft) {
  struct Case {
    int hour;
    int minute;
    std::string minutes_left;
    std::string want;
  };
  const Case cases[] = {
      {10, 30, "30", "11:00"},  // a minute of exactly 60 is carried
      {23, 45, "20", "00:05"},
      {23, 50, "15", "00:05"},
      {9, 5, "0", "09:05"},
      {9, 5, "", "09:05"},
      {0, 0, "1440", "00:00"},
      {23, 59, "1440", "23:59"},
      {12, 0, "59.5", "13:00"},  // rounded before it is added
      // Beyond a day the time wraps round the clock; a negative count goes back from now.
      {10, 0, "1441", "10:01"},
      {10, 0, "32756", "03:56"},
      {10, 0, "-30", "09:30"},
      {0, 10, "-30", "23:40"},
      {10, 0, "99999999999", "12:07"},   // saturated at 2147483647 minutes
      {10, 0, "-99999999999", "07:52"},  // and at -2147483648
  };
  for (const Format& f : kFormats) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.name) + " at " + std::to_string(c.hour) + ":" +
                   std::to_string(c.minute) + " with \"" + c.minutes_left + "\"");
      DoorState st = ReadDrop(f.name, DropFile({{f.minutes_line, c.minutes_left}}, f.lines),
                              At(c.hour, c.minute));
      EXPECT_EQ(st.caller().AuthUntil, c.want);
    }
  }
}

TEST(ReadDropFile, CallinfoStampOnLine34) {
  struct Case {
    const char* name;
    std::string line34;
    int lines;
    std::string want;
  };
  const Case cases[] = {
      {"stamp kept", "06/11/24 14:30", 36, "06/11/24 14:30"},
      {"blank is not empty", " ", 36, " "},
      {"empty line", "", 36, "10:50"},
      {"file ends before line 34", "", 20, "10:50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<int, std::string> lines = {{5, "20"}};
    if (c.lines >= 34) lines[34] = c.line34;
    EXPECT_EQ(ReadDrop(kCallinfo, DropFile(lines, c.lines)).caller().AuthUntil, c.want);
  }
}

// The first name is the text before the first blank, but the whole name is taken when there is no
// blank or when the first one is the last character. That explains the odd pair below: " " stays "
// ", while "  " gives an empty name, because its first blank is followed by another character.
TEST(ReadDropFile, FirstName) {
  struct Case {
    std::string name;
    std::string want;
  };
  const Case cases[] = {
      {"John Smith", "John"},
      {"John  Smith", "John"},
      {"Anna Maria Smith", "Anna"},
      {"Cher", "Cher"},
      {"Cher ", "Cher "},  // the only blank is the last character
      {" John", ""},
      {"  ", ""},
      {" ", " "},
      {"", ""},
      {"John\tSmith", "John\tSmith"},  // a tab is not a blank
  };
  for (const Format& f : kFormats) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.name) + " name \"" + c.name + "\"");
      DoorState st = ReadDrop(f.name, DropFile({{f.caller_line, c.name}}, f.lines));
      EXPECT_EQ(st.caller().CallerName, c.name);
      EXPECT_EQ(st.caller().FirstName, c.want);
    }
  }
}

TEST(ReadDropFile, ShortAndEmptyFiles) {
  struct Case {
    const char* drop_name;
    std::string bytes;
  };
  const Case cases[] = {
      {kDoorSys, ""},
      {kCallinfo, ""},
      {kDoorSys, "\x1a"},
      {kDoorSys, "COM0"},  // one line, without line end
      {kCallinfo, "\r\n\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.drop_name) + " of " + std::to_string(c.bytes.size()) + " bytes");
    DoorState st = ReadDrop(c.drop_name, c.bytes, At(8, 7));
    EXPECT_EQ(st.caller().CallerName, "");
    EXPECT_EQ(st.caller().FirstName, "");
    EXPECT_EQ(st.caller().BaudText, "");
    EXPECT_EQ(st.caller().SecurityLevel, 0);
    EXPECT_EQ(st.caller().MinutesLeft, 0);
    EXPECT_EQ(st.caller().PageLength, 0);
    EXPECT_EQ(st.caller().DataBits, 0);
    EXPECT_EQ(st.caller().Parity, 0);
    EXPECT_EQ(st.caller().PortText, "REMOTE");
    EXPECT_EQ(st.caller().DteRate, "");
    EXPECT_EQ(st.caller().AuthUntil, "08:07");
    EXPECT_FALSE(st.caller().AnsiEnabled);
    EXPECT_EQ(st.ColorPrefix, "");
  }
}

TEST(ReadDropFile, ReadsNoLineAfterThe36th) {
  std::string bytes = DropFile({{1, "Jim Harrer"}, {36, "last"}}, 36) + "line 37\r\nline 38\r\n";
  DoorState st;
  st.DropFileName = kCallinfo;
  TextInput in(MemoryFile(bytes));
  ReadDropFile(in, At(10, 0), st);
  EXPECT_EQ(st.caller().CallerName, "Jim Harrer");
  std::string next;
  ASSERT_TRUE(in.ReadLine(next));
  EXPECT_EQ(next, "line 37");
}

TEST(ReadDropFile, LineEndsOfEitherKind) {
  // LF-only files (as Linux tools write them) and a final CR without its LF read the same.
  const std::map<int, std::string> lines = {{1, "COM1:"}, {10, "Ann Lee"}, {21, "23"}};
  for (const std::string& end : {std::string("\r\n"), std::string("\n"), std::string("\r")}) {
    SCOPED_TRACE(std::to_string(end.size()) + " byte line end");
    DoorState st = ReadDrop(kDoorSys, DropFile(lines, 21, end));
    EXPECT_EQ(st.caller().PortName, "COM1");
    EXPECT_EQ(st.caller().FirstName, "Ann");
    EXPECT_EQ(st.caller().PageLength, 23);
  }
}

// Reads one file of the shared data directory, whose path the build passes in as
// TARNWICK_SHARED_DATA. A file that cannot be opened gives an empty string, which the tests below
// take as the sign to skip.
std::string RealDropFile(const char* name) {
  std::string path = std::string(TARNWICK_SHARED_DATA) + "/real/dropfiles/" + name;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  close(fd);
  return bytes;
}

// The file stands for a local call with a very large time allowance. Its 32756 minutes, counted
// from 10:00, wrap to 03:56, the same sum as in AuthorisedUntilFromMinutesLeft.
TEST(ReadDropFile, RealLocalDoorSys) {
  std::string bytes = RealDropFile("DOOR01.SYS");
  if (bytes.empty()) GTEST_SKIP() << "real corpus ../shared/data not present";
  DoorState st = ReadDrop(kDoorSys, bytes, At(10, 0));
  EXPECT_EQ(st.caller().PortText, "LOCAL");
  EXPECT_EQ(st.caller().PortName, "COM0");
  EXPECT_EQ(st.caller().BaudText, "2400");  // a 0 on line 2 is read as the speed code
  EXPECT_EQ(st.caller().DataBits, 8);
  EXPECT_EQ(st.caller().Parity, 0);
  EXPECT_EQ(st.caller().DteRate, "0");
  EXPECT_EQ(st.caller().CallerName, "CORPORAL CLEGG");
  EXPECT_EQ(st.caller().FirstName, "CORPORAL");
  EXPECT_EQ(st.caller().SecurityLevel, 255);
  EXPECT_EQ(st.caller().MinutesLeft, 32756);
  EXPECT_EQ(st.caller().GraphicsMode, "COLOR");
  EXPECT_TRUE(st.caller().AnsiEnabled);
  EXPECT_EQ(st.caller().PageLength, 23);
  EXPECT_EQ(st.caller().AuthUntil, "03:56");
}

TEST(ReadDropFile, RealMysticDoorSys) {
  for (const char* name : {"DOOR02.SYS", "DOOR03.SYS"}) {
    SCOPED_TRACE(name);
    std::string bytes = RealDropFile(name);
    // GTEST_SKIP returns from the whole test, so when the first file is absent the second is not
    // tried either.
    if (bytes.empty()) GTEST_SKIP() << "real corpus ../shared/data not present";
    DoorState st = ReadDrop(kDoorSys, bytes, At(22, 0));
    EXPECT_EQ(st.caller().PortText, "REMOTE");
    EXPECT_EQ(st.caller().PortName, "COM1");
    EXPECT_EQ(st.caller().BaudText, "38400");
    EXPECT_EQ(st.caller().DataBits, 8);
    EXPECT_EQ(st.caller().DteRate, "38400");
    EXPECT_EQ(st.caller().CallerName, "Dexter Cellfish");
    EXPECT_EQ(st.caller().FirstName, "Dexter");
    EXPECT_EQ(st.caller().SecurityLevel, 255);
    EXPECT_EQ(st.caller().MinutesLeft, 999);
    EXPECT_EQ(st.caller().GraphicsMode, "COLOR");
    EXPECT_EQ(st.caller().PageLength, 24);
    // 999 minutes are 16:39, and 22:00 plus 16:39 passes midnight to 14:39.
    EXPECT_EQ(st.caller().AuthUntil, "14:39");
  }
}

// Checks rules that must hold for whatever bytes come in, not exact values. The seed is fixed, so
// a failing round comes up again with the same bytes on the next run, and the trace gives its
// number.
TEST(ReadDropFile, RandomFilesGiveASoundRecord) {
  std::mt19937 random(4242);
  for (int round = 0; round < 400; ++round) {
    std::string bytes(random() % 600, '\0');
    for (char& c : bytes) {
      // Line ends take two picks in six, so that the short files still break into many lines. One
      // pick gives characters found in numbers, to reach the number parsing, and the other three
      // give any byte at all.
      int pick = random() % 6;
      c = pick == 0   ? '\r'
          : pick == 1 ? '\n'
          : pick == 2 ? "0123456789 .-E"[random() % 14]
                      : static_cast<char>(random());
    }
    const char* name = round % 2 ? kDoorSys : kCallinfo;
    SCOPED_TRACE("round " + std::to_string(round));
    DoorState st = ReadDrop(name, bytes, At(random() % 24, random() % 60));
    ASSERT_LE(st.caller().PortName.size(), 4u);
    ASSERT_TRUE(st.caller().PortText == "LOCAL" || st.caller().PortText == "REMOTE");
    ASSERT_TRUE(st.caller().Parity == 0 || st.caller().Parity == 2);
    // Colour and the stored mode must agree in both directions: COLOR always means colour on, and
    // any other text means colour off.
    ASSERT_EQ(st.caller().AnsiEnabled, st.caller().GraphicsMode == "COLOR");
    if (name == kDoorSys) {
      ASSERT_EQ(st.caller().AuthUntil.size(), 5u);
      ASSERT_EQ(st.caller().AuthUntil[2], ':');
    }
  }
}

TEST(ReadDropFile, LinesLongerThanTheReadBufferAndBrokenEnds) {
  // Each is longer than the reader's buffer, so it comes in more than one read.
  std::string huge(TextInput::kBufferBytes + 100, 'N');
  DoorState st = ReadDrop(kDoorSys, DropFile({{10, huge}, {20, huge + "GR"}}, 21));
  EXPECT_EQ(st.caller().CallerName.size(), huge.size());
  EXPECT_EQ(st.caller().FirstName.size(), huge.size());
  EXPECT_TRUE(st.caller().AnsiEnabled);

  std::string nuls(100000, '\0');
  EXPECT_EQ(ReadDrop(kDoorSys, nuls).caller().CallerName, "");
  EXPECT_EQ(ReadDrop(kCallinfo, "Ann Lee\r").caller().FirstName, "Ann");
}

// DOOR32.SYS has lines for the comm type, descriptor, speed, name, alias, security, minutes,
// emulation and node, but none for the page length or DTE rate: the length is set to 24 and the
// rate stays empty. Comm type 0 is a local call, 2 gives the port name TCP and the others here
// COM1. Emulations 1 to 4 give colour, 0 and 5 do not.
TEST(ReadDropFile, Door32Map) {
  struct Case {
    const char* name;
    std::map<int, std::string> lines;
    const char* want_port_text;
    const char* want_port_name;
    bool want_colour;
    const char* want_first_name;
  };
  const std::map<int, std::string> base = {
      {1, "2"},     {2, "5"},   {3, "115200"}, {4, "Test BBS"}, {5, "12"}, {6, "Ann Lee Smith"},
      {7, "annie"}, {8, "110"}, {9, "45"},     {10, "1"},       {11, "3"}};
  // Lays the changes over a copy of base, so each case differs from the telnet call only in the
  // lines it names.
  auto with = [&base](std::map<int, std::string> changes) {
    std::map<int, std::string> lines = base;
    for (const auto& [n, text] : changes) lines[n] = text;
    return lines;
  };
  const Case cases[] = {
      {"telnet, ANSI", base, "REMOTE", "TCP", true, "Ann"},
      {"serial, ASCII", with({{1, "1"}, {10, "0"}}), "REMOTE", "COM1", false, "Ann"},
      {"local call", with({{1, "0"}}), "LOCAL", "COM1", true, "Ann"},
      {"comm type with blanks and a fraction", with({{1, " 0.4"}}), "LOCAL", "COM1", true, "Ann"},
      {"Avatar", with({{10, "2"}}), "REMOTE", "TCP", true, "Ann"},
      {"RIP", with({{10, "3"}}), "REMOTE", "TCP", true, "Ann"},
      {"emulation 4", with({{10, "4"}}), "REMOTE", "TCP", true, "Ann"},
      {"unknown emulation", with({{10, "5"}}), "REMOTE", "TCP", false, "Ann"},
      {"name without a blank", with({{6, "Sysop"}}), "REMOTE", "TCP", true, "Sysop"},
      {"name ending in its only blank", with({{6, "Sysop "}}), "REMOTE", "TCP", true, "Sysop "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lower-case name in a long path picks the same format as DOOR32.SYS does.
    DoorState st = ReadDrop("/srv/bbs/node3/door32.sys", DropFile(c.lines, 11, "\n"));
    EXPECT_EQ(st.caller().PortText, c.want_port_text);
    EXPECT_EQ(st.caller().PortName, c.want_port_name);
    EXPECT_EQ(st.caller().AnsiEnabled, c.want_colour);
    EXPECT_EQ(st.caller().FirstName, c.want_first_name);
    EXPECT_EQ(st.caller().CallerName, c.lines.at(6));
    EXPECT_EQ(st.caller().BaudText, "115200");
    EXPECT_EQ(st.caller().SecurityLevel, 110);
    EXPECT_EQ(st.caller().MinutesLeft, 45);
    EXPECT_EQ(st.caller().PageLength, 24);
    EXPECT_EQ(st.caller().AuthUntil, "11:15");  // 10:30 plus 45 minutes
    EXPECT_EQ(st.caller().DteRate, "");         // an inherited line keeps its speed
  }
  // An empty file: a local-looking comm type 0, no name, no colour, still 24 lines a page.
  DoorState empty = ReadDrop("DOOR32.SYS", "");
  EXPECT_EQ(empty.caller().PortText, "LOCAL");
  EXPECT_FALSE(empty.caller().AnsiEnabled);
  EXPECT_EQ(empty.caller().PageLength, 24);
}

TEST(ReadDropFile, FormatComesFromTheFileNameInAnyCaseAndDirectory) {
  const std::string door_sys = DropFile({{1, "COM2:"}, {10, "Door Sys"}}, 21);
  const std::string callinfo = DropFile({{1, "Call Info"}}, 34);
  EXPECT_EQ(ReadDrop("/srv/node1/door.sys", door_sys).caller().CallerName, "Door Sys");
  EXPECT_EQ(ReadDrop("/srv/door.sys.d/callinfo.bbs", callinfo).caller().CallerName, "Call Info");
  EXPECT_EQ(ReadDrop("/srv/callinfo/DOOR.SYS", door_sys).caller().CallerName, "Door Sys");
}

TEST(ReadDoor32Line, TakesCommTypeDescriptorAndNode) {
  TextInput in(
      MemoryFile("2\r\n 1 2\r\n38400\r\nBBS\r\n1\r\nAnn\r\nann\r\n10\r\n30\r\n1\r\n4\r\n"));
  const Door32Line line = ReadDoor32Line(in);
  EXPECT_EQ(line.comm_type, 2);
  EXPECT_EQ(line.descriptor, 12);  // blanks inside a number are skipped
  EXPECT_EQ(line.node, 4);
  TextInput short_file(MemoryFile("1\n"));
  const Door32Line partial = ReadDoor32Line(short_file);
  EXPECT_EQ(partial.comm_type, 1);
  EXPECT_EQ(partial.descriptor, 0);
  EXPECT_EQ(partial.node, 0);
}

}  // namespace
}  // namespace tarnwick
