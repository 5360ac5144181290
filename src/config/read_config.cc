#include "config/read_config.h"

#include <cmath>
#include <string>
#include <string_view>

#include "base/leading_number.h"
#include "base/text_rules.h"
#include "dosfs/ascii_case.h"

namespace tarnwick {
namespace {

enum class Key {
  kBbsName,
  kCtsCheck,
  kFossil,
  kListPath,
  kBoardName,
  kBoardFile,
  kBoardSysop,
  kBoardPhone,
  kBoardColumn,
};

struct KeyRule {
  Key key;
  std::string_view text;
  bool any_case;      // compared with the upper-cased line, else with the line as read
  size_t min_length;  // of the whole line, before anything is trimmed
};

// In the order the keys are tested. Each key must stand in column 1; its value starts right
// after it. The minimum lengths differ from key to key on purpose: they are the format.
constexpr KeyRule kKeyRules[] = {
    {Key::kBbsName, "BBSNAME=", false, 10},
    {Key::kCtsCheck, "CTSCHECK=", true, 11},
    {Key::kFossil, "FOSSIL=", true, 8},
    {Key::kListPath, "LISTPATH=", false, 12},
    {Key::kBoardName, "BOARDNAME=", false, 13},
    {Key::kBoardFile, "BOARDFILE=", false, 13},
    {Key::kBoardSysop, "BOARDSYSOP=", false, 14},
    {Key::kBoardPhone, "BOARDPHONE=", false, 14},
    {Key::kBoardColumn, "BOARDCOLUMN=", false, 13},
};

constexpr size_t kBoardNameWidth = 40;
constexpr size_t kBoardColumnChars = 4;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

void StoreListPath(std::string_view value, DoorState& st) {
  // A list path must name a drive: "C:\..." with the first ":\" right after the letter.
  if (value.find(":\\") != 1) st.ConfigBadFormat = true;
  st.ListPath.assign(value);
  if (st.ListPath.empty() || st.ListPath.back() != '\\') st.ListPath.push_back('\\');
}

void StoreBoardColumn(std::string_view value, BoardEntry& board) {
  double column = LeadingNumber(value.substr(0, kBoardColumnChars));
  if (!(column > 0)) return;  // 0, negative and no number leave the column as it was
  // The whole part; only an exponent (9E9) reaches past 16 bits, and such a column saturates
  // at 32767, beyond every line, so the board simply never matches.
  board.BoardColumn = RoundToInt16(std::trunc(column));
}

}  // namespace

std::vector<ConfigKeyForm> ConfigKeyForms() {
  std::vector<ConfigKeyForm> forms;
  for (const KeyRule& rule : kKeyRules) {
    forms.push_back({rule.text, rule.any_case, rule.min_length - rule.text.size()});
  }
  return forms;
}

bool IsShortKeyLine(std::string_view line, ShortKeyLine& found) {
  const std::string upper = AsciiUpperText(line);
  for (const KeyRule& rule : kKeyRules) {
    if (line.size() >= rule.min_length) continue;
    if (!StartsWith(rule.any_case ? std::string_view(upper) : line, rule.text)) continue;
    found = {rule.text, rule.min_length};
    return true;
  }
  return false;
}

void ReadConfig(TextInput& in, DoorState& st, const ConfigLineObserver& observer) {
  std::string line;
  int number = 0;
  while (in.ReadLine(line)) {
    ++number;
    const std::string upper = AsciiUpperText(line);
    ConfigLineUse use = ConfigLineUse::kIgnored;
    for (const KeyRule& rule : kKeyRules) {
      if (line.size() < rule.min_length) continue;
      if (!StartsWith(rule.any_case ? upper : line, rule.text)) continue;
      std::string_view value = std::string_view(line).substr(rule.text.size());
      BoardEntry& current = st.Boards[st.BoardCount];
      switch (rule.key) {
        case Key::kBbsName: st.BbsName.assign(TrimLeadingBlanks(value)); break;
        case Key::kCtsCheck:
          if (st.CtsMode == 0) st.CtsMode = upper.find("NO") != std::string::npos ? 1 : 2;
          break;
        case Key::kFossil:
          if (upper.find('Y') != std::string::npos) {
            st.UseFossil = true;
            st.CtsMode = 2;
          }
          break;
        case Key::kListPath: StoreListPath(TrimBlanks(value), st); break;
        case Key::kBoardName: {
          // A 19th board ends the file: this line and all after it are ignored.
          if (st.BoardCount >= kMaxBoards) {
            if (observer) observer(number, line, ConfigLineUse::kEndsReading);
            return;
          }
          ++st.BoardCount;
          std::string& name = st.Boards[st.BoardCount].BoardName;
          name.assign(TrimBlanks(value));
          name.resize(kBoardNameWidth, ' ');
          break;
        }
        case Key::kBoardFile: current.BoardFile.assign(TrimBlanks(value)); break;
        case Key::kBoardSysop: current.BoardSysop.assign(TrimBlanks(value)); break;
        case Key::kBoardPhone: current.BoardPhone.assign(TrimBlanks(value)); break;
        case Key::kBoardColumn: StoreBoardColumn(TrimBlanks(value), current); break;
      }
      use = ConfigLineUse::kCounted;
      break;  // keys are distinct in column 1: at most one matches
    }
    if (observer) observer(number, line, use);
  }
}

}  // namespace tarnwick
