#include "caller/read_drop_file.h"

#include <array>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "base/leading_number.h"
#include "base/text_rules.h"
#include "caller/drop_file_name.h"

namespace tarnwick {
namespace {

// How much of a line a map uses: the whole line (a text shown or tested as a whole, a number
// read by LeadingNumber), or the few bytes of a port: enough to tell "COM0:" from any longer
// text, and the 4-character name. A line is read to that length only, and a line no map uses
// is passed over, so a huge line costs the door no more than what it uses of it.
constexpr size_t kWholeLine = std::string::npos;
constexpr size_t kPortBytes = sizeof "COM0:";  // one byte more than "COM0:"
struct LineUse {
  int line;
  size_t bytes;
};

// The drop file's lines as a map reads them, by the formats' line numbers (1 to kDropLines).
// A map reads only the lines its table names: reading another is a fault of the table.
class DropLines {
 public:
  // Reads lines 1 to `count`, each as `uses` says (the others passed over); a file that ends
  // first leaves the rest empty.
  template <size_t N>
  DropLines(TextInput& in, int count, const LineUse (&uses)[N], int alias_line = 0) {
    for (const LineUse& use : uses) bytes_[use.line] = use.bytes;
    if (alias_line != 0) bytes_[alias_line] = kWholeLine;
    for (int n = 1; n <= count; ++n) {
      if (in.AtEnd()) break;
      if (bytes_[n] == 0) {
        in.SkipLine();
      } else {
        in.ReadLine(lines_[n], bytes_[n]);
      }
    }
  }
  const std::string& operator[](int n) const {
    assert(bytes_[n] != 0 && "a map reads a line its table does not name");
    return lines_[n];
  }

 private:
  std::array<std::string, kDropLines + 1> lines_;
  std::array<size_t, kDropLines + 1> bytes_{};
};

constexpr size_t kPortNameChars = 4;
constexpr int32_t kDoor32PageLength = 24;

constexpr DropFieldLines kCallinfoFields{4, 5, 23, 6};
constexpr DropFieldLines kDoorSysFields{15, 19, 21, 20};
constexpr DropFieldLines kDoor32Fields{8, 9, 0, 10};

constexpr const char* kAnsiGreenText = "\x1b[1;32;40m";
constexpr const char* kAnsiCyanText = "\x1b[1;36;40m";
constexpr const char* kAnsiRedText = "\x1b[1;31;40m";
constexpr const char* kAnsiYellowText = "\x1b[1;33;40m";
constexpr const char* kAnsiWhiteText = "\x1b[1;37;40m";

int32_t Number32(const std::string& line) { return RoundToInt32(LeadingNumber(line)); }
int16_t Number16(const std::string& line) { return RoundToInt16(LeadingNumber(line)); }

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

constexpr LineUse kCallinfoLines[] = {
    {1, kWholeLine},  {2, kWholeLine},  {4, kWholeLine},  {5, kWholeLine},
    {6, kWholeLine},  {23, kWholeLine}, {27, kWholeLine}, {28, kPortBytes},
    {29, kPortBytes}, {31, kWholeLine}, {34, kWholeLine},
};

void ApplyCallinfoMap(const DropLines& lines, CallerRecord& c) {
  c.CallerName = lines[1];
  c.BaudText = lines[2];
  c.SecurityLevel = Number32(lines[kCallinfoFields.security]);
  c.MinutesLeft = Number32(lines[kCallinfoFields.minutes]);
  c.GraphicsMode = lines[kCallinfoFields.colour];
  c.PageLength = Number32(lines[kCallinfoFields.page_length]);
  c.DataBits = Number16(lines[27]);
  c.PortText = lines[28];
  c.PortName = lines[29];
  c.DteRate = lines[31];
  c.AuthUntil = lines[34];
}

// The line that holds the caller's alias (handle), where the format has one: CALLINFO.BBS has
// none, DOOR.SYS (its 52-line form) line 36, DOOR32.SYS line 7.
int AliasLine(DropFormat format) {
  switch (format) {
    case DropFormat::kDoorSys: return 36;
    case DropFormat::kDoor32: return 7;
    case DropFormat::kCallinfo:
    case DropFormat::kNone: break;
  }
  return 0;
}

// DOOR32.SYS: line 1 comm type (0 local, 1 serial, 2 telnet), 2 the inherited descriptor,
// 3 speed, 6 real name, 7 alias, 8 security level, 9 minutes left, 10 emulation (0 ASCII, 1 ANSI,
// 2 Avatar, 3 RIP, 4 the most the terminal has). The descriptor is the line main() hands the
// serial kit; here only the local-or-remote choice is made. The file gives no page length and
// no framing: a page is 24 lines, and an inherited line keeps the framing it has (no speed is
// set, so the kit leaves it alone).
constexpr LineUse kDoor32Lines[] = {
    {1, kWholeLine}, {3, kWholeLine}, {6, kWholeLine},
    {8, kWholeLine}, {9, kWholeLine}, {10, kWholeLine},
};

void ApplyDoor32Map(const DropLines& lines, CallerRecord& c) {
  const int32_t comm_type = Number32(lines[1]);
  c.PortText = comm_type == 0 ? "COM0:" : "REMOTE";
  c.PortName = comm_type == 2 ? "TCP" : "COM1";
  c.BaudText = lines[3];
  c.DataBits = 8;
  c.CallerName = lines[6];
  c.SecurityLevel = Number32(lines[kDoor32Fields.security]);
  c.MinutesLeft = Number32(lines[kDoor32Fields.minutes]);
  const int32_t emulation = Number32(lines[kDoor32Fields.colour]);
  c.GraphicsMode = emulation >= 1 && emulation <= 4 ? "COLOR" : "ASCII";
  c.PageLength = kDoor32PageLength;
}

constexpr LineUse kDoorSysLines[] = {
    {1, kPortBytes},  {2, kWholeLine},  {3, kWholeLine},  {5, kWholeLine},  {10, kWholeLine},
    {15, kWholeLine}, {19, kWholeLine}, {20, kWholeLine}, {21, kWholeLine},
};

void ApplyDoorSysMap(const DropLines& lines, CallerRecord& c) {
  c.PortText = lines[1];
  c.PortName = lines[1];
  c.BaudText = lines[2];
  c.DataBits = Number16(lines[3]);
  c.DteRate = lines[5];
  c.CallerName = lines[10];
  c.SecurityLevel = Number32(lines[kDoorSysFields.security]);
  c.MinutesLeft = Number32(lines[kDoorSysFields.minutes]);
  c.GraphicsMode = lines[kDoorSysFields.colour];
  c.PageLength = Number32(lines[kDoorSysFields.page_length]);
}

// The speed codes of the older format; any other text is the speed itself and stays.
void TranslateSpeedCode(std::string& baud) {
  static constexpr std::array<std::pair<std::string_view, const char*>, 6> kCodes = {{
      {"0", "2400"},
      {"1", "300"},
      {"2", "1200"},
      {"3", "9600"},
      {"4", "19200"},
      {"5", "38400"},
  }};
  for (const auto& [code, speed] : kCodes) {
    if (baud == code) {
      baud = speed;
      return;
    }
  }
}

// The clock time MinutesLeft minutes after `now`, as HH:MM on a 24-hour clock. The day is
// dropped, so the stamp never matches a date and only shows the sysop when the call ends. A
// count above a day wraps round the clock as often as it takes, and a negative count gives the
// time that many minutes before now, so every count yields a valid HH:MM.
std::string AuthorisedUntil(const LocalTime& now, int32_t minutes_left) {
  constexpr int64_t kMinutesPerDay = 24 * 60;
  int64_t total = int64_t{now.hour} * 60 + now.minute + minutes_left;
  total %= kMinutesPerDay;
  if (total < 0) total += kMinutesPerDay;
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(total / 60),
                static_cast<int>(total % 60));
  return text;
}

// The first word of the name, or the whole name when it has no blank before its last character.
std::string FirstNameOf(const std::string& name) {
  size_t blank = name.find(' ');
  if (blank == std::string::npos || blank + 1 == name.size()) return name;
  return name.substr(0, blank);
}

}  // namespace

void ReadDropFile(TextInput& in, const LocalTime& now, const CallerReading& how, DoorState& st) {
  CallerRecord& c = st.caller_;
  // The format is the file's name, whatever its case and directory.
  const DropFormat format = DropFormatOf(st.DropFileName);
  // A board whose callers go by handle: the alias is the name everywhere. A drop file without
  // one (an empty line or one of blanks only, a short file) keeps the real name.
  const int alias_line = how.use_alias ? AliasLine(format) : 0;
  auto use_alias = [&](const DropLines& lines) {
    if (alias_line != 0 && !TrimBlanks(lines[alias_line]).empty()) {
      c.CallerName = lines[alias_line];
    }
  };
  switch (format) {
    case DropFormat::kCallinfo: {
      const DropLines lines(in, kDropLines, kCallinfoLines, alias_line);
      ApplyCallinfoMap(lines, c);
      use_alias(lines);
      break;
    }
    case DropFormat::kDoorSys: {
      const DropLines lines(in, kDropLines, kDoorSysLines, alias_line);
      ApplyDoorSysMap(lines, c);
      use_alias(lines);
      break;
    }
    case DropFormat::kDoor32: {
      const DropLines lines(in, kDropLines, kDoor32Lines, alias_line);
      ApplyDoor32Map(lines, c);
      use_alias(lines);
      break;
    }
    case DropFormat::kNone: break;
  }

  TranslateSpeedCode(c.BaudText);

  c.Parity = c.DataBits == 7 ? 2 : 0;  // 2 even parity, 0 none

  if (c.PortName.size() > kPortNameChars) c.PortName.resize(kPortNameChars);

  // A board that puts the caller on standard input and output writes COM0: or comm type 0 for
  // a door it runs with --stdio: the call is remote all the same.
  c.PortText = c.PortText == "COM0:" && !how.remote ? "LOCAL" : "REMOTE";

  if (Contains(c.GraphicsMode, "GR")) c.GraphicsMode = "COLOR";
  if (Contains(c.GraphicsMode, "RIP")) c.GraphicsMode = "COLOR";

  if (c.AuthUntil.empty()) c.AuthUntil = AuthorisedUntil(now, c.MinutesLeft);

  c.AnsiEnabled = c.GraphicsMode == "COLOR";
  if (c.AnsiEnabled) {
    c.AnsiGreen = kAnsiGreenText;
    c.AnsiCyan = kAnsiCyanText;
    c.AnsiRed = kAnsiRedText;
    c.AnsiYellow = kAnsiYellowText;
    c.AnsiWhite = kAnsiWhiteText;
    st.ColorPrefix = c.AnsiYellow;
  } else {
    // Without colour nothing but plain text is ever sent.
    c.AnsiGreen.clear();
    c.AnsiCyan.clear();
    c.AnsiRed.clear();
    c.AnsiYellow.clear();
    c.AnsiWhite.clear();
    st.ColorPrefix.clear();
  }

  c.FirstName = FirstNameOf(c.CallerName);
}

DropFieldLines DropFieldLinesOf(DropFormat format) {
  switch (format) {
    case DropFormat::kDoorSys: return kDoorSysFields;
    case DropFormat::kCallinfo: return kCallinfoFields;
    case DropFormat::kDoor32: return kDoor32Fields;
    case DropFormat::kNone: break;
  }
  return {0, 0, 0, 0};
}

const char* ColourWordsText(DropFormat format) {
  switch (format) {
    case DropFormat::kDoor32: return "1 to 4 give colour, 0 none";
    case DropFormat::kDoorSys:
    case DropFormat::kCallinfo:
    case DropFormat::kNone: break;
  }
  return "COLOR, or a text holding GR or RIP (upper case), gives colour";
}

int DropLinesUsed(DropFormat format) {
  switch (format) {
    case DropFormat::kDoorSys: return 21;
    case DropFormat::kCallinfo: return 34;
    case DropFormat::kDoor32: return 11;
    case DropFormat::kNone: break;
  }
  return 0;
}

Door32Line ReadDoor32Line(TextInput& in) {
  static constexpr LineUse kLineLines[] = {{1, kWholeLine}, {2, kWholeLine}, {11, kWholeLine}};
  const DropLines lines(in, 11, kLineLines);
  Door32Line line;
  line.comm_type = Number32(lines[1]);
  line.descriptor = Number32(lines[2]);
  line.node = Number32(lines[11]);
  return line;
}

}  // namespace tarnwick
