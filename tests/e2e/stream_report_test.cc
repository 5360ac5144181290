// What a failing end-to-end test says about a stream: where it differs, never all of it.
#include "e2e/stream_report.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

// Each test builds a stream by hand, runs a reporter on it and searches the failure text for exact
// fragments. Taking the text out of the result lets a test expect a failure without failing
// itself.
std::string Message(const ::testing::AssertionResult& result) { return result.message(); }

TEST(StreamReport, SameStreamNamesTheFirstDifferenceByScreenLineAndStep) {
  const std::string want = "\fWelcome\r\n\fMenu\r\nOne\r\nTwo\r\n";
  std::string got = want;
  // The second form feed is byte 10 and "Menu" starts at 11, so "Two" starts at byte 22, on the
  // third line of screen 2. Both step offsets, 3 and 9, lie before it, so the later step is named.
  got[want.find("Two")] = 't';
  const StreamSteps steps = {{3, "caller sent \"x\""}, {9, "caller sent \"1\\r\""}};
  EXPECT_TRUE(SameStream(want, want, steps));
  const std::string message = Message(SameStream(got, want, steps));
  EXPECT_NE(message.find("differ first at byte 22, screen 2 line 3, after step 2 (caller sent "
                         "\"1\\r\")"),
            std::string::npos)
      << message;
  EXPECT_NE(message.find(
                "want:\n\\fMenu\\r\\n\nOne\\r\\n\nTwo\\r\\n\ngot:\n\\fMenu\\r\\n\nOne\\r\\n\ntwo"),
            std::string::npos)
      << message;
  // A stream that stops short says so.
  const std::string short_message = Message(SameStream(want.substr(0, 10), want));
  EXPECT_NE(short_message.find("(the stream ends here)"), std::string::npos) << short_message;
  EXPECT_NE(short_message.find("before the first step"), std::string::npos) << short_message;
}

TEST(StreamReport, AMegabyteLineIsShownOnlyAroundTheDifference) {
  const std::string want = std::string(1 << 20, 'a') + "\r\n";
  std::string got = want;
  got[600000] = 'b';
  const std::string message = Message(SameStream(got, want));
  // With no form feed in the stream, everything is on screen 0.
  EXPECT_NE(message.find("byte 600000, screen 0 line 1"), std::string::npos);
  EXPECT_LT(message.size(), 2000u);
  const std::string last = LastScreen(want);
  // 1048576 letters plus CR and LF make 1048578 bytes; rfind from position 0 matches only at the
  // start.
  EXPECT_EQ(last.rfind("1048578 bytes, before the first step; the last screen (its end):", 0), 0u)
      << last.substr(0, 200);
  EXPECT_LT(last.size(), 4200u);
}

TEST(StreamReport, WaitResultShowsTheLastScreenMadeVisible) {
  EXPECT_TRUE(WaitResult(true, "x", 1, 1, "", {}));
  const std::string message =
      Message(WaitResult(false, " Your choice: ", 2, 10, "\fOld\r\n\f\x1b[1;36mNew\x01", {}));
  // The 18 bytes count the whole stream, including the first screen that the report leaves out.
  EXPECT_NE(message.find("waited 10 s for \" Your choice: \" (2 times); got 18 bytes"),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("the last screen:\n\\f\\e[1;36mNew\\x01"), std::string::npos) << message;
  EXPECT_EQ(message.find("Old"), std::string::npos) << message;
}

}  // namespace
}  // namespace tarnwick
