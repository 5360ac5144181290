/*
 * Passes split reads through a CrNulFilter and checks that a NUL goes only when the byte just
 * before it was a CR. That memory must last from one Incoming call to the next, an empty read
 * included. It is used up by one NUL, so a second one is kept, and no reply is produced.
 */
#include "line/cr_nul_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

TEST(CrNulFilter, DropsOnlyTheNulRightAfterACr) {
  const std::string nul(1, '\0');
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::string want;
  } cases[] = {
      {"CR NUL", {"a\r" + nul + "b"}, "a\rb"},
      {"split across reads", {"a\r", nul + "b"}, "a\rb"},
      {"CR NUL NUL keeps the second", {"\r" + nul + nul}, "\r" + nul},
      {"NUL not after a CR", {nul + "a" + nul}, nul + "a" + nul},
      {"CR LF passes", {"a\r\nb"}, "a\r\nb"},
      {"CR CR NUL", {"\r\r" + nul}, "\r\r"},
      {"a CR read long ago still counts", {"x\r", "", nul}, "x\r"},
      {"FFh and telnet bytes pass", {"\xff\xfb\x01\r" + nul}, "\xff\xfb\x01\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrNulFilter filter;
    std::string data, replies;
    for (const std::string& read : c.reads) filter.Incoming(read, data, replies);
    EXPECT_EQ(data, c.want);
    EXPECT_EQ(replies, "");
  }
  CrNulFilter filter;
  EXPECT_FALSE(filter.ChangesOutgoing());  // the door's bytes go as they are
}

}  // namespace
}  // namespace tarnwick
