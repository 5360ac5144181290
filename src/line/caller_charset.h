#ifndef TARNWICK_LINE_CALLER_CHARSET_H_
#define TARNWICK_LINE_CALLER_CHARSET_H_

#include <cstdint>
#include <string_view>

namespace tarnwick {

// The character set the caller's terminal speaks. kCp437 sends the door's bytes as they are (a
// terminal for bulletin boards: SyncTERM, NetRunner, a DOS terminal); kUtf8 turns them into
// UTF-8 and back (a terminal of today: xterm, tmux, PuTTY, Windows Terminal); kAuto asks the
// terminal at the start of the call and settles on one of the two.
enum class CallerCharset : uint8_t { kCp437, kUtf8, kAuto };

// The variable that chooses it: "cp437" (the default), "utf8" or "auto".
inline constexpr char kCharsetVariable[] = "TARNWICK_CHARSET";

// The setting a TARNWICK_CHARSET value names, ignoring case ("utf-8" is "utf8" too). False for
// any other text, `charset` then unchanged; an unset or empty value is not given here.
bool ParseCallerCharset(std::string_view text, CallerCharset& charset);

// "cp437", "utf8" or "auto", as the session record and the setting write it.
const char* CallerCharsetName(CallerCharset charset);

// What a call does with the variable's value `named` (null when unset): the set it names, or
// cp437 when it names none. `taken` says whether the value was one of the words; the line's
// filters and the set-up check both read the variable through this.
struct CharsetSetting {
  CallerCharset charset = CallerCharset::kCp437;
  bool taken = false;
};
CharsetSetting ReadCharsetSetting(const char* named);

}  // namespace tarnwick

#endif  // TARNWICK_LINE_CALLER_CHARSET_H_
