#ifndef TARNWICK_BASE_PAGE_LENGTH_SETTING_H_
#define TARNWICK_BASE_PAGE_LENGTH_SETTING_H_

#include <cstdint>

namespace tarnwick {

// The variable that puts a page length of the sysop's in place of the drop file's: a number
// (0 for no paging), or "window" for the caller's window height less one.
inline constexpr char kPageLengthVariable[] = "TARNWICK_PAGE_LENGTH";

// What TARNWICK_PAGE_LENGTH asks for.
struct PageLengthSetting {
  enum class Kind : uint8_t { kDropFile, kNumber, kWindow };
  Kind kind = Kind::kDropFile;
  int32_t number = 0;  // for kNumber
};

// The setting a value names: decimal digits (at most five) are a number, "window" (case
// ignored) the window; anything else, unset or empty keeps the drop file's page length.
PageLengthSetting ParsePageLengthSetting(const char* text);

// The page length the door counts with: the setting's number, the caller's window height less
// one while the caller has reported a window of at least two rows (`window_rows`, 0 for none),
// else the drop file's.
int32_t PageLengthInUse(const PageLengthSetting& setting, int32_t drop_file_length,
                        int window_rows);

}  // namespace tarnwick

#endif  // TARNWICK_BASE_PAGE_LENGTH_SETTING_H_
