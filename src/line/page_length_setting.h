#ifndef TARNWICK_LINE_PAGE_LENGTH_SETTING_H_
#define TARNWICK_LINE_PAGE_LENGTH_SETTING_H_

#include <cstdint>

namespace tarnwick {

// The variable that puts a page length of the sysop's in place of the drop file's: a number
// (0 for no paging), or "window" for the caller's window height less two.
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

// The window heights a page length is taken from: a window of fewer rows has no room for a page
// and its prompt, and no terminal has more (a report beyond is not a terminal's).
inline constexpr int kFewestWindowRows = 3;
inline constexpr int kMostWindowRows = 999;

// The page length the door counts with: the setting's number; for the window, its height less
// two (the prompt comes at the line end after a full page and takes a row of its own) while the
// caller's window (`window_rows`, 0 for none known) has kFewestWindowRows to kMostWindowRows
// rows; else the drop file's.
int32_t PageLengthInUse(const PageLengthSetting& setting, int32_t drop_file_length,
                        int window_rows);

}  // namespace tarnwick

#endif  // TARNWICK_LINE_PAGE_LENGTH_SETTING_H_
