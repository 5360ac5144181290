#include "caller/read_drop_file.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "config/leading_number.h"
#include "platform/drop_file_name.h"

namespace tarnwick {
namespace {

constexpr int kDropLines = 36;
// Line 0 is unused so that the maps below read with the line numbers of the formats.
using DropLines = std::array<std::string, kDropLines + 1>;

constexpr size_t kPortNameChars = 4;
constexpr int32_t kDoor32PageLength = 24;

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

void ApplyCallinfoMap(const DropLines& lines, DoorState& st) {
  st.CallerName = lines[1];
  st.BaudText = lines[2];
  st.SecurityLevel = Number32(lines[4]);
  st.MinutesLeft = Number32(lines[5]);
  st.GraphicsMode = lines[6];
  st.PageLength = Number32(lines[23]);
  st.DataBits = Number16(lines[27]);
  st.PortText = lines[28];
  st.PortName = lines[29];
  st.DteRate = lines[31];
  st.AuthUntil = lines[34];
}

// DOOR32.SYS: line 1 comm type (0 local, 1 serial, 2 telnet), 2 the inherited descriptor,
// 3 speed, 6 real name, 8 security level, 9 minutes left, 10 emulation (0 ASCII, 1 ANSI,
// 2 Avatar, 3 RIP, 4 the most the terminal has). The descriptor is the line main() hands the
// serial kit; here only the local-or-remote choice is made. The file gives no page length and
// no framing: a page is 24 lines, and an inherited line keeps the framing it has (no speed is
// set, so the kit leaves it alone).
void ApplyDoor32Map(const DropLines& lines, DoorState& st) {
  const int32_t comm_type = Number32(lines[1]);
  st.PortText = comm_type == 0 ? "COM0:" : "REMOTE";
  st.PortName = comm_type == 2 ? "TCP" : "COM1";
  st.BaudText = lines[3];
  st.DataBits = 8;
  st.CallerName = lines[6];
  st.SecurityLevel = Number32(lines[8]);
  st.MinutesLeft = Number32(lines[9]);
  const int32_t emulation = Number32(lines[10]);
  st.GraphicsMode = emulation >= 1 && emulation <= 4 ? "COLOR" : "ASCII";
  st.PageLength = kDoor32PageLength;
}

void ApplyDoorSysMap(const DropLines& lines, DoorState& st) {
  st.PortText = lines[1];
  st.PortName = lines[1];
  st.BaudText = lines[2];
  st.DataBits = Number16(lines[3]);
  st.DteRate = lines[5];
  st.CallerName = lines[10];
  st.SecurityLevel = Number32(lines[15]);
  st.MinutesLeft = Number32(lines[19]);
  st.GraphicsMode = lines[20];
  st.PageLength = Number32(lines[21]);
}

// The speed codes of the older format; any other text is the speed itself and stays.
void TranslateSpeedCode(std::string& baud) {
  static constexpr std::array<std::pair<std::string_view, const char*>, 6> kCodes = {{
      {"0", "2400"}, {"1", "300"}, {"2", "1200"}, {"3", "9600"}, {"4", "19200"}, {"5", "38400"},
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

void ReadDropFile(TextInput& in, const LocalTime& now, DoorState& st) {
  DropLines lines;
  for (int n = 1; n <= kDropLines; ++n) {
    if (in.AtEnd()) break;
    in.ReadLine(lines[n]);
  }

  // The format is the file's name, whatever its case and directory.
  switch (DropFormatOf(st.DropFileName)) {
    case DropFormat::kCallinfo: ApplyCallinfoMap(lines, st); break;
    case DropFormat::kDoorSys: ApplyDoorSysMap(lines, st); break;
    case DropFormat::kDoor32: ApplyDoor32Map(lines, st); break;
    case DropFormat::kNone: break;
  }

  TranslateSpeedCode(st.BaudText);

  st.Parity = st.DataBits == 7 ? 2 : 0;  // 2 even parity, 0 none

  if (st.PortName.size() > kPortNameChars) st.PortName.resize(kPortNameChars);

  st.PortText = st.PortText == "COM0:" ? "LOCAL" : "REMOTE";

  if (Contains(st.GraphicsMode, "GR")) st.GraphicsMode = "COLOR";
  if (Contains(st.GraphicsMode, "RIP")) st.GraphicsMode = "COLOR";

  if (st.AuthUntil.empty()) st.AuthUntil = AuthorisedUntil(now, st.MinutesLeft);

  st.AnsiEnabled = st.GraphicsMode == "COLOR";
  if (st.AnsiEnabled) {
    st.AnsiGreen = kAnsiGreenText;
    st.AnsiCyan = kAnsiCyanText;
    st.AnsiRed = kAnsiRedText;
    st.AnsiYellow = kAnsiYellowText;
    st.AnsiWhite = kAnsiWhiteText;
    st.ColorPrefix = st.AnsiYellow;
  } else {
    // Without colour nothing but plain text is ever sent.
    st.AnsiGreen.clear();
    st.AnsiCyan.clear();
    st.AnsiRed.clear();
    st.AnsiYellow.clear();
    st.AnsiWhite.clear();
    st.ColorPrefix.clear();
  }

  st.FirstName = FirstNameOf(st.CallerName);
}

Door32Line ReadDoor32Line(TextInput& in) {
  DropLines lines;
  for (int n = 1; n <= 11; ++n) {
    if (in.AtEnd()) break;
    in.ReadLine(lines[n]);
  }
  Door32Line line;
  line.comm_type = Number32(lines[1]);
  line.descriptor = Number32(lines[2]);
  line.node = Number32(lines[11]);
  return line;
}

}  // namespace tarnwick
