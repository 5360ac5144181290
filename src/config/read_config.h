#ifndef TARNWICK_CONFIG_READ_CONFIG_H_
#define TARNWICK_CONFIG_READ_CONFIG_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/door_state.h"
#include "dosfs/text_input.h"

namespace tarnwick {

// What ReadConfig made of one line: a key counted, the line was ignored, or it began a 19th
// board, which ends the reading there.
enum class ConfigLineUse { kCounted, kIgnored, kEndsReading };
// Told of each line ReadConfig reads, with its number (from 1), so that the set-up check can
// say which lines the door passes over without reading the file a second way.
using ConfigLineObserver =
    std::function<void(int number, const std::string& line, ConfigLineUse use)>;

// A key as the reader takes it: its text ("BBSNAME="), whether a line of any case counts or
// only capitals, and the fewest characters of value a line needs to count. The tests of the
// manual page and the sysop guide read these, so that no key goes undocumented.
struct ConfigKeyForm {
  std::string_view text;
  bool any_case;
  size_t min_value_length;
};
std::vector<ConfigKeyForm> ConfigKeyForms();

// A line that begins with a key the reader knows but is shorter than the reader takes that key's
// lines to be, so that it is passed over ("LISTPATH=C:" is 11 characters, a LISTPATH= line 12).
struct ShortKeyLine {
  std::string_view key;  // "LISTPATH="
  size_t min_length;     // of the whole line
};
// True, with `found` set, when `line` is such a line.
bool IsShortKeyLine(std::string_view line, ShortKeyLine& found);

// Reads the configuration file's lines from `in` into the board table and the configuration
// fields of `st`. REQUIRES: those fields at their defaults, BoardCount 0. Stops at the end of
// the file or when a 19th board begins. A read error propagates as DoorFault.
void ReadConfig(TextInput& in, DoorState& st, const ConfigLineObserver& observer = nullptr);

}  // namespace tarnwick

#endif  // TARNWICK_CONFIG_READ_CONFIG_H_
