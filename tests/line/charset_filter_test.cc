/*
 * Checks the conversion between the door's CP437 bytes and a UTF-8 caller, and how the filter
 * learns which of the two a caller uses. The first cases drive a filter directly through two small
 * helpers that pass strings out and in. Later ones place it behind a telnet codec in a stack, let
 * a variable choose it, and finally run it inside the POSIX kit over a socket pair with a fake
 * clock.
 */
#include "line/charset_filter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "fakes/fake_clock.h"
#include "line/line_filters.h"
#include "line/posix_serial_kit.h"
#include "line/telnet_codec.h"

namespace tarnwick {
namespace {

std::string Out(LineFilter& filter, const std::string& text) {
  std::string out;
  filter.Outgoing(text, out);
  return out;
}

std::string In(LineFilter& filter, const std::string& bytes, std::string* replies = nullptr) {
  std::string data;
  std::string sent;
  filter.Incoming(bytes, data, sent);
  if (replies != nullptr) *replies = sent;
  return data;
}

TEST(CharsetFilterTest, Utf8BothWays) {
  CharsetFilter filter(CallerCharset::kUtf8);
  std::string opening;
  filter.Open(opening);
  EXPECT_EQ(opening, "");
  EXPECT_EQ(filter.OpenWaitMs(), 0);
  // CDh is the double horizontal line (E2 95 90 in UTF-8) and 82h is e with an acute accent (C3
  // A9). The form feed passes unchanged until colour is switched on; after that it becomes cursor
  // home and clear screen.
  EXPECT_EQ(Out(filter, "\f\xcd\x82"), "\f\xe2\x95\x90\xc3\xa9");
  filter.SetCallerColour(true);
  EXPECT_EQ(Out(filter, "\f"), "\x1b[H\x1b[2J");
  // The arrow-key sequences ESC [ D and ESC O A are swallowed whole, and the two bytes C3 A9
  // become the single byte 82h.
  EXPECT_EQ(In(filter, "caf\xc3\xa9\x1b[D\x1bOA!"), "caf\x82!");
  // A lone ESC waits for the hold, then is the key ESC.
  EXPECT_EQ(In(filter, "\x1b"), "");
  EXPECT_GT(filter.HoldingMs(), 0);
  std::string released;
  filter.HoldOver(released);
  EXPECT_EQ(released, "\x1b");
  EXPECT_EQ(filter.HoldingMs(), 0);
  LineFacts facts;
  filter.AddFacts(facts);
  EXPECT_EQ(facts.charset, "utf8");
}

TEST(CharsetFilterTest, AutoTakesTheAnswerAndBlanksTheQuestion) {
  struct Case {
    const char* what;
    std::string answer;
    bool settled;
    std::string charset;
    std::string keys;
  };
  // The answer is a cursor position report, and its column decides: 2 gives utf8, 4 gives cp437.
  // The "k" typed ahead of it must still reach the door.
  const Case cases[] = {
      {"a UTF-8 terminal", "k\x1b[3;2R", true, "utf8", "k"},
      {"a CP437 terminal", "\x1b[3;4R", true, "cp437", ""},
      {"no answer", "", false, "cp437", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CharsetFilter filter(CallerCharset::kAuto);
    std::string opening;
    filter.Open(opening);
    EXPECT_EQ(opening, CharsetProbe::Request());
    EXPECT_EQ(filter.OpenWaitMs(), CharsetFilter::kProbeWaitMs);
    EXPECT_FALSE(filter.Settled());
    EXPECT_EQ(In(filter, c.answer), c.keys);
    EXPECT_EQ(filter.Settled(), c.settled);
    std::string closing;
    // The blanking goes out whether or not an answer came, and a silent caller is then treated as
    // cp437.
    filter.OpenWaitEnded(closing);
    EXPECT_EQ(closing, CharsetProbe::Blanking());
    LineFacts facts;
    filter.AddFacts(facts);
    EXPECT_EQ(facts.charset, c.charset);
    const bool utf8 = c.charset == "utf8";
    EXPECT_EQ(Out(filter, "\xcd"), utf8 ? "\xe2\x95\x90" : "\xcd");
    // An answer that comes too late is still no keys.
    if (!c.settled) {
      EXPECT_EQ(In(filter, "\x1b[3;2Rx"), "x");
    }
  }
}

TEST(CharsetFilterTest, OnATelnetLineTheQuestionWaitsForTheClientsAnswer) {
  LineFilterStack stack;
  auto telnet_owned = std::make_unique<TelnetCodec>();
  // Taken before ownership moves into the stack, so that the charset filter's callback can go on
  // asking the codec about open offers.
  TelnetCodec* telnet = telnet_owned.get();
  stack.Push(std::move(telnet_owned));
  stack.Push(std::make_unique<CharsetFilter>(CallerCharset::kAuto,
                                             [telnet] { return telnet->OffersPending(); }));
  std::string to_device;
  stack.Open(to_device);
  // The codec offers echo, suppress-go-ahead and binary (WILL 1, 3, 0) and asks for binary and
  // window size (DO 0, 31). The explicit length 15 keeps the zero bytes in the string.
  EXPECT_EQ(to_device,
            std::string("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00\xff\xfd\x1f", 15));
  EXPECT_EQ(to_device.find("\x1b[6n"), std::string::npos) << "asked before the client answered";
  // The client agrees to echo, character mode and binary, and to send its window size, in two
  // reads: only after the last answer does the question go out.
  std::string data;
  to_device.clear();
  // Three of the five answers are in, so the filter must still stay silent.
  stack.Incoming(std::string("\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00", 9), data, to_device);
  EXPECT_EQ(to_device, "");
  stack.Incoming(std::string("\xff\xfb\x00\xff\xfb\x1f", 6), data, to_device);
  EXPECT_NE(to_device.find(CharsetProbe::Request()), std::string::npos);
  to_device.clear();
  stack.Incoming("\x1b[1;2R", data, to_device);
  EXPECT_EQ(data, "");
  EXPECT_TRUE(stack.Settled());
  to_device.clear();
  stack.OpenWaitEnded(to_device);
  EXPECT_EQ(to_device, CharsetProbe::Blanking());
  EXPECT_EQ(stack.Facts().charset, "utf8");
}

TEST(CharsetFilterTest, TheEnvironmentChoosesTheFilter) {
  // AUTO reports cp437 because no answer has come yet. An unknown value such as latin1 leaves the
  // charset empty, as cp437 and an unset variable do.
  const std::map<std::string, std::string> cases = {
      {"", ""}, {"cp437", ""}, {"utf8", "utf8"}, {"AUTO", "cp437"}, {"latin1", ""}};
  for (const auto& [value, want] : cases) {
    SCOPED_TRACE(value);
    auto env = [&value](const char* name) -> const char* {
      return std::string(name) == kCharsetVariable && !value.empty() ? value.c_str() : nullptr;
    };
    EXPECT_EQ(BuildLineFilters(LineKind::kStdio, env).Facts().charset, want);
  }
}

// On a real socket: a lone ESC from a UTF-8 caller reaches the door once the line has been
// quiet for the hold, and the wait is told to end by then.
TEST(CharsetFilterTest, TheKitGivesALoneEscOnceTheLineIsQuiet) {
  // A write to a closed peer should return an error instead of ending the test process.
  signal(SIGPIPE, SIG_IGN);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  FakeClock clock;
  PosixSerialKit kit(
      [](const char* name) -> const char* {
        const std::string n = name;
        return n == "TARNWICK_COM1" ? kStdioLine : n == kCharsetVariable ? "utf8" : nullptr;
      },
      clock);
  kit.SetStdioFds(pair[0], pair[0]);
  int16_t irq = 4;
  kit.SerialOpen(1, irq, 8, 0, 0, 0, 0, 0);
  kit.SetCallerColour(true);
  ASSERT_EQ(write(pair[1], "\xc3\xa9\x1b", 3), 3);
  ASSERT_EQ(kit.SerialDataWaiting(), 1);
  EXPECT_EQ(kit.SerialReadChar(), 0x82);
  EXPECT_EQ(kit.SerialDataWaiting(), 0);
  const int timeout = kit.WaitTimeoutMs();
  EXPECT_GE(timeout, 0);
  EXPECT_LE(timeout, kKeySequenceWaitMs);
  // Only the fake clock moves, so the hold runs out without any real waiting.
  clock.Advance(kKeySequenceWaitMs / 1000.0);
  ASSERT_EQ(kit.SerialDataWaiting(), 1);
  EXPECT_EQ(kit.SerialReadChar(), 0x1b);
  EXPECT_EQ(kit.SerialDataWaiting(), 0);
  kit.SerialSendString("\f\xb3");
  kit.SerialSendPending();
  char got[16] = {};
  // Seven bytes for home and clear, then three (E2 94 82) for B3h, the vertical line.
  EXPECT_EQ(read(pair[1], got, sizeof got), 10);
  EXPECT_EQ(std::string(got, 10), "\x1b[H\x1b[2J\xe2\x94\x82");
  EXPECT_EQ(kit.CallerLineFacts().charset, "utf8");
  kit.SerialClose();
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
}  // namespace tarnwick
