/*
 * Feeds setting strings through the parser and its result, with a drop file length and window
 * height, into the page length choice.
 */
#include "line/page_length_setting.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(PageLengthSettingTest, TheValueAndTheWindowDecide) {
  struct Case {
    const char* value;
    int window_rows;
    int32_t want;  // with a drop file's page length of 23
  };
  // "window" yields the rows less two: 50 gives 48 and 3 gives 1, while 2 or 1000 rows fall back
  // to 23.
  const Case cases[] = {
      {nullptr, 50, 23},     {"", 50, 23},       {"40", 50, 40},       {"0", 50, 0},
      {"99999", 0, 99999},   {"-5", 50, 23},     {"12x", 50, 23},      {"123456", 50, 23},
      {"window", 50, 48},    {"Window", 25, 23}, {"window", 0, 23},    {"window", 1, 23},
      {"window", 2, 23},     {"window", 3, 1},   {"window", 999, 997}, {"window", 1000, 23},
      {"window", 65535, 23},
  };
  for (const Case& c : cases) {
    // A std::string cannot be built from a null pointer, hence the substitute word.
    SCOPED_TRACE(std::string(c.value ? c.value : "(unset)") + " " + std::to_string(c.window_rows));
    EXPECT_EQ(PageLengthInUse(ParsePageLengthSetting(c.value), 23, c.window_rows), c.want);
  }
}

}  // namespace
}  // namespace tarnwick
