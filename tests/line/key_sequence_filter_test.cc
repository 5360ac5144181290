/*
 * Feeds a KeySequenceFilter terminal input and checks that escape sequences vanish while ordinary
 * keys pass. Feed keeps an unfinished sequence between reads, which Pending reports. TimeoutPassed
 * then settles it: a lone ESC becomes a key, a longer beginning is dropped.
 */
#include "line/key_sequence_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

TEST(KeySequenceFilterTest, Table) {
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    std::string want;
  };
  // A CR inside a sequence drops what was begun but is itself kept: ESC [ 1 2 CR gives only CR.
  // Straight after ESC no sequence has begun yet, so ESC CR gives both.
  const Case cases[] = {
      {"plain keys", {"ZAP arc\r\b"}, "ZAP arc\r\b"},
      {"left arrow in a query", {"ZAP\x1b[DARC\r"}, "ZAPARC\r"},
      {"application cursor keys",
       {"\x1bOA\x1bOD"
        "x"},
       "x"},
      {"function and editing keys",
       {"\x1b[15~\x1b[3~\x1b[1;5C\x1bOP"
        "y"},
       "y"},
      {"a cursor report",
       {"\x1b[24;80R"
        "z"},
       "z"},
      {"split across reads", {"a\x1b", "[", "1;", "5D", "b"}, "ab"},
      {"ESC then a key",
       {"\x1b"
        "x"},
       "\x1bx"},
      {"ESC ESC then a sequence", {"\x1b\x1b[A!"}, "\x1b!"},
      {"ESC then Enter", {"\x1b\r"}, "\x1b\r"},
      {"sequence broken by Enter", {"\x1b[12\r"}, "\r"},
      {"sequence broken by ESC",
       {"\x1b[1\x1b[B"
        "c"},
       "c"},
      {"shift broken by Enter", {"\x1bO\r"}, "\r"},
      {"high bytes after a sequence", {"\x1b[A\x82"}, "\x82"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeySequenceFilter filter;
    std::string out;
    for (const std::string& read : c.reads) filter.Feed(read, out);
    EXPECT_EQ(out, c.want);
    EXPECT_FALSE(filter.Pending());
  }
}

TEST(KeySequenceFilterTest, ALoneEscIsAKeyOnceTheShortWaitPasses) {
  KeySequenceFilter filter;
  std::string out;
  filter.Feed("\x1b", out);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(filter.Pending());
  filter.TimeoutPassed(out);
  EXPECT_EQ(out, "\x1b");
  EXPECT_FALSE(filter.Pending());
  // A sequence begun and left unfinished is dropped, not given as keys.
  out.clear();
  filter.Feed("\x1b[2", out);
  filter.TimeoutPassed(out);
  // q could end a sequence, so it comes out only because the timeout forgot ESC [ 2.
  filter.Feed("q", out);
  EXPECT_EQ(out, "q");
}

TEST(KeySequenceFilterTest, ARunawaySequenceIsDroppedAndTheLineGoesOn) {
  KeySequenceFilter filter;
  std::string out;
  filter.Feed("\x1b[" + std::string(KeySequenceFilter::kMaxSequence, '1'), out);
  EXPECT_TRUE(filter.Pending());
  filter.Feed("1x", out);
  // x could end a sequence too; it passes because the extra 1 went over the limit and closed the
  // sequence first.
  EXPECT_EQ(out, "x");
  EXPECT_FALSE(filter.Pending());
}

}  // namespace
}  // namespace tarnwick
