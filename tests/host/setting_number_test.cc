// The number an environment setting gives (the idle minutes, the send stall bound).
#include "host/setting_number.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(SettingNumber, TakesADecimalNumberAndNothingElse) {
  const struct {
    const char* text;
    bool ok;
    double want;
  } cases[] = {
      {"10", true, 10},        {"0.5", true, 0.5},  {"-3", true, -3},  {"2e1", true, 20},
      {" 7\t ", true, 7},      {nullptr, false, 0}, {"", false, 0},    {"junk", false, 0},
      {"5 minutes", false, 0}, {"1e400", false, 0}, {"inf", false, 0}, {"nan", false, 0},
      {" ", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "missing");
    double value = 42;
    EXPECT_EQ(SettingNumber(c.text, value), c.ok);
    EXPECT_EQ(value, c.ok ? c.want : 42);
  }
}

}  // namespace
}  // namespace tarnwick
