#include "line/line_filters.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace tarnwick {
namespace {

// A filter that marks what passes it with its letter, so a test sees the order bytes take:
// going out it puts its letter before the text, coming in after it. Coming in, one that
// `answers` takes a '?' and answers "<letter>!"; its facts add its letter to the character set.
class MarkFilter : public LineFilter {
 public:
  explicit MarkFilter(char letter, bool answers = true) : letter_(letter), answers_(answers) {}
  void Open(std::string& to_caller) override { to_caller += std::string("open") + letter_; }
  void OpenWaitEnded(std::string& to_caller) override { to_caller += std::string("end") + letter_; }
  void Outgoing(std::string_view text, std::string& out) override {
    out += letter_;
    out.append(text);
  }
  void Incoming(std::string_view bytes, std::string& data, std::string& replies) override {
    for (char c : bytes) {
      if (c == '?' && answers_) {
        replies += std::string(1, letter_) + "!";
      } else {
        data += c;
      }
    }
    data += letter_;
  }
  void AddFacts(LineFacts& facts) const override { facts.charset += letter_; }

 private:
  char letter_;
  bool answers_;
};

LineFilterStack TwoMarks() {
  LineFilterStack stack;
  stack.Push(std::make_unique<MarkFilter>('a'));  // next to the device
  stack.Push(std::make_unique<MarkFilter>('b'));  // next to the door
  return stack;
}

TEST(LineFilterStack, BytesPassTheFiltersInLineOrderAndOwnBytesOnlyThoseBelow) {
  LineFilterStack stack = TwoMarks();
  std::string to_device;
  stack.Open(to_device);
  // a's offer goes straight to the device; b's passes a on its way down.
  EXPECT_EQ(to_device, "openaaopenb");

  std::string out;
  stack.Outgoing("x", out);
  EXPECT_EQ(out, "abx");  // b first, then a
  stack.Outgoing("y", out);
  EXPECT_EQ(out, "abxaby");  // appended, and the scratch of one pass does not leak into the next

  std::string data;
  to_device.clear();
  stack.Incoming("p?q", data, to_device);
  // a answers its '?' itself; b never sees it. The data passes a, then b.
  EXPECT_EQ(data, "pqab");
  EXPECT_EQ(to_device, "a!");

  // An answer from a filter higher up passes the filters below it on its way down.
  LineFilterStack quiet_bottom;
  quiet_bottom.Push(std::make_unique<MarkFilter>('a', /*answers=*/false));
  quiet_bottom.Push(std::make_unique<MarkFilter>('b'));
  data.clear();
  to_device.clear();
  quiet_bottom.Incoming("?", data, to_device);
  EXPECT_EQ(data, "ab");
  EXPECT_EQ(to_device, "ab!");

  to_device.clear();
  stack.OpenWaitEnded(to_device);
  EXPECT_EQ(to_device, "endaaendb");
  EXPECT_EQ(stack.Facts().charset, "ab");  // every filter adds what it knows, bottom first
}

TEST(LineFilterStack, EmptyStackPassesEverythingAsItIs) {
  LineFilterStack stack;
  std::string to_device, data, out;
  stack.Open(to_device);
  stack.Incoming(std::string("\xff\r\0", 3), data, to_device);
  stack.Outgoing("\xff", out);
  EXPECT_EQ(to_device, "");
  EXPECT_EQ(data, std::string("\xff\r\0", 3));
  EXPECT_EQ(out, "\xff");
  EXPECT_EQ(stack.OpenWaitMs(), 0);
  EXPECT_TRUE(stack.Settled());
  EXPECT_EQ(stack.Facts().window_rows, 0);
  EXPECT_EQ(stack.Facts().charset, "");
}

TEST(BuildLineFilters, TelnetOnlyWhereTheEnvironmentAsksForIt) {
  struct Case {
    LineKind kind;
    const char* telnet;  // TARNWICK_TELNET, nullptr unset
    bool want_telnet;    // the stack doubles FFh going out
  } cases[] = {
      {LineKind::kStdio, nullptr, false}, {LineKind::kStdio, "1", true},
      {LineKind::kStdio, "0", false},     {LineKind::kDescriptor, "1", true},
      {LineKind::kDescriptor, "", false}, {LineKind::kDescriptor, "answer", true},
      {LineKind::kDevice, "1", false},    {LineKind::kDevice, "answer", false},
      {LineKind::kTcp, nullptr, false},   {LineKind::kTcp, "1", true},
      {LineKind::kTcp, "answer", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + (c.telnet ? c.telnet : "unset"));
    std::map<std::string, std::string> env;
    if (c.telnet) env["TARNWICK_TELNET"] = c.telnet;
    LineFilterStack stack = BuildLineFilters(c.kind, [&env](const char* name) -> const char* {
      auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    });
    std::string out;
    stack.Outgoing("\xff", out);
    EXPECT_EQ(out, c.want_telnet ? "\xff\xff" : "\xff");
  }
}

}  // namespace
}  // namespace tarnwick
