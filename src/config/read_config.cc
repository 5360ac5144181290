#include "config/read_config.h"

#include <cmath>
#include <cstdint>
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

// The key a line of `length` bytes counts for, from its first bytes (`head`, and `upper`, the
// same upper-cased), or nullptr. Keys are distinct in column 1: at most one matches.
const KeyRule* RuleOf(std::string_view head, std::string_view upper, uint64_t length) {
  for (const KeyRule& rule : kKeyRules) {
    if (length < rule.min_length) continue;
    if (StartsWith(rule.any_case ? upper : head, rule.text)) return &rule;
  }
  return nullptr;
}

// The most of a line kept before its key is known: every key and its minimum length fit in it.
// A line that holds no key keeps only this much (the set-up check quotes it).
constexpr size_t kHeadBytes = 256;

// One line of the file, taken as the reading needs it, however long it is: the whole line
// where its value is used whole; where only a part is used, that part (the first characters of
// a board name or column after its leading blanks, whether the line holds "NO" or "Y"); of a
// line with no key, its first kHeadBytes. What is kept gives the reading the same result as
// the whole line would.
class ConfigLine {
 public:
  void Take(std::string_view piece) {
    length_ += piece.size();
    size_t taken = 0;
    while (taken < piece.size() && keep_ != Keep::kHead && keep_ != Keep::kAll) {
      TakeByte(piece[taken++]);
    }
    if (keep_ == Keep::kAll) text_.append(piece.substr(taken));
  }
  const std::string& text() const { return text_; }
  uint64_t length() const { return length_; }
  // Whether the upper-cased line holds "NO", or "Y", anywhere.
  bool has_no() const { return has_no_; }
  bool has_y() const { return has_y_; }

 private:
  enum class Keep { kUndecided, kAll, kHead, kFlagsOnly, kValuePrefix };

  void TakeByte(char c) {
    const char upper = AsciiUpper(c);
    if (previous_ == 'N' && upper == 'O') has_no_ = true;
    if (upper == 'Y') has_y_ = true;
    previous_ = upper;
    switch (keep_) {
      case Keep::kUndecided:
        text_ += c;
        if (text_.size() == kHeadBytes) Decide();
        break;
      case Keep::kValuePrefix:
        // Leading blanks of the value, beyond those kept already, change nothing.
        if (value_kept_ == 0 && c == ' ') break;
        text_ += c;
        if (++value_kept_ == value_chars_) keep_ = Keep::kHead;
        break;
      case Keep::kAll:
      case Keep::kHead:
      case Keep::kFlagsOnly: break;
    }
  }

  // The head is full: the key decides what more of the line is kept.
  void Decide() {
    const KeyRule* rule = RuleOf(text_, AsciiUpperText(text_), kHeadBytes);
    keep_ = Keep::kHead;
    if (rule == nullptr) return;
    switch (rule->key) {
      case Key::kBbsName:
      case Key::kListPath:
      case Key::kBoardFile:
      case Key::kBoardSysop:
      case Key::kBoardPhone: keep_ = Keep::kAll; break;
      case Key::kCtsCheck:
      case Key::kFossil: keep_ = Keep::kFlagsOnly; break;
      case Key::kBoardName:
      case Key::kBoardColumn: {
        value_chars_ = rule->key == Key::kBoardName ? kBoardNameWidth : kBoardColumnChars;
        const size_t first = text_.find_first_not_of(' ', rule->text.size());
        value_kept_ = first == std::string::npos ? 0 : text_.size() - first;
        keep_ = value_kept_ >= value_chars_ ? Keep::kHead : Keep::kValuePrefix;
        break;
      }
    }
  }

  std::string text_;
  uint64_t length_ = 0;
  Keep keep_ = Keep::kUndecided;
  size_t value_chars_ = 0;  // kValuePrefix: the characters of the value used
  size_t value_kept_ = 0;   // of them, kept so far
  char previous_ = 0;
  bool has_no_ = false;
  bool has_y_ = false;
};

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
  int number = 0;
  for (;;) {
    ConfigLine taken;
    if (!in.ReadLinePieces([&taken](std::string_view piece) { taken.Take(piece); })) break;
    ++number;
    const std::string& line = taken.text();
    const std::string upper = AsciiUpperText(line);
    ConfigLineUse use = ConfigLineUse::kIgnored;
    if (const KeyRule* found = RuleOf(line, upper, taken.length())) {
      const KeyRule& rule = *found;
      std::string_view value = std::string_view(line).substr(rule.text.size());
      BoardEntry& current = st.Boards[st.BoardCount];
      switch (rule.key) {
        case Key::kBbsName: st.BbsName.assign(TrimLeadingBlanks(value)); break;
        case Key::kCtsCheck:
          if (st.CtsMode == 0) st.CtsMode = taken.has_no() ? 1 : 2;
          break;
        case Key::kFossil:
          if (taken.has_y()) {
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
    }
    if (observer) observer(number, line, use);
  }
}

}  // namespace tarnwick
