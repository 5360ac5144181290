/*
 * Runs one table through both trims, which drop spaces at the ends they cover and keep tabs, other
 * bytes and inner blanks.
 */
#include "base/text_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

TEST(TrimBlanks, RemovesOnlySpacesAtTheEnds) {
  struct Case {
    std::string text;
    std::string want_both;
    // The leading trim keeps blanks at the end, except when the text is all blanks.
    std::string want_leading;
  } cases[] = {
      {"", "", ""},
      {"   ", "", ""},
      {"  a b  ", "a b", "a b  "},
      {"x", "x", "x"},
      {"\tx\t", "\tx\t", "\tx\t"},  // a tab is an ordinary character
      {" \xcd ", "\xcd", "\xcd "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    EXPECT_EQ(std::string(TrimBlanks(c.text)), c.want_both);
    EXPECT_EQ(std::string(TrimLeadingBlanks(c.text)), c.want_leading);
  }
}

}  // namespace
}  // namespace tarnwick
