#include "line/page_length_setting.h"

#include <cstring>
#include <string>

#include "dosfs/ascii_case.h"

namespace tarnwick {

PageLengthSetting ParsePageLengthSetting(const char* text) {
  PageLengthSetting setting;
  if (text == nullptr || *text == '\0') return setting;
  if (AsciiUpperText(text) == "WINDOW") {
    setting.kind = PageLengthSetting::Kind::kWindow;
    return setting;
  }
  const size_t length = std::strlen(text);
  if (length > 5) return setting;
  int32_t number = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return setting;
    number = number * 10 + (text[i] - '0');
  }
  setting.kind = PageLengthSetting::Kind::kNumber;
  setting.number = number;
  return setting;
}

int32_t PageLengthInUse(const PageLengthSetting& setting, int32_t drop_file_length,
                        int window_rows) {
  switch (setting.kind) {
    case PageLengthSetting::Kind::kNumber: return setting.number;
    case PageLengthSetting::Kind::kWindow:
      // The page and the line end that brings the prompt fill R - 1 rows; the prompt takes the
      // last, so no line of the page has scrolled off when it is shown.
      return window_rows >= kFewestWindowRows && window_rows <= kMostWindowRows ? window_rows - 2
                                                                                : drop_file_length;
    case PageLengthSetting::Kind::kDropFile: break;
  }
  return drop_file_length;
}

}  // namespace tarnwick
