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
#include "line/page_length_setting.h"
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

// What the terminal's answers decide: the character set, how the clearing form feed goes out to
// a colour caller (and that a caller without colour always gets the form feed), the window's rows.
TEST(CharsetFilterTest, AutoTakesTheAnswersAndBlanksTheQuestion) {
  struct Case {
    const char* what;
    CallerCharset setting;
    bool window;
    std::string answer;
    bool settled;
    std::string charset;
    std::string keys;
    std::string form_feed;  // for a colour caller
    int rows;
  };
  const std::string clear = kAnsiClearScreen;
  const Case cases[] = {
      {"a UTF-8 terminal that takes a form feed as a line feed", CallerCharset::kAuto, false,
       "k\x1b[3;2R\x1b[3;2R", true, "utf8", "k", clear, 0},
      {"a UTF-8 terminal that clears on a form feed", CallerCharset::kAuto, false,
       "\x1b[3;2R\x1b[1;1R", true, "utf8", "", "\f", 0},
      {"CP437 through a board that converts, to a terminal of today", CallerCharset::kAuto, false,
       "\x1b[3;4R\x1b[4;2R", true, "cp437", "", clear, 0},
      {"a terminal for boards, which clears", CallerCharset::kAuto, false, "\x1b[3;4R\x1b[1;1R",
       true, "cp437", "", "\f", 0},
      {"no answer", CallerCharset::kAuto, false, "", false, "cp437", "", "\f", 0},
      {"the window too", CallerCharset::kAuto, true, "\x1b[3;4R\x1b[25;80R\x1b[1;1Rx", true,
       "cp437", "x", "\f", 25},
      {"the window alone, cp437", CallerCharset::kCp437, true, "\x1b[3;4R\x1b[25;80R", true,
       "cp437", "", "\f", 25},
      {"the window alone, utf8", CallerCharset::kUtf8, true, "\x1b[3;4R\x1b[30;80R", true, "utf8",
       "", clear, 30},
      {"the window, no answer", CallerCharset::kCp437, true, "", false, "cp437", "", "\f", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CharsetFilter filter(c.setting, c.window);
    TerminalProbe probe(c.setting == CallerCharset::kAuto, c.window);
    std::string opening;
    filter.Open(opening);
    EXPECT_EQ(opening, probe.Request());
    EXPECT_EQ(filter.OpenWaitMs(), CharsetFilter::kProbeWaitMs);
    EXPECT_FALSE(filter.Settled());
    EXPECT_EQ(In(filter, c.answer), c.keys);
    EXPECT_EQ(filter.Settled(), c.settled);
    std::string closing;
    filter.OpenWaitEnded(closing);
    std::string unused;
    probe.Feed(c.answer, unused);
    EXPECT_EQ(closing, probe.PutBack());
    LineFacts facts;
    filter.AddFacts(facts);
    EXPECT_EQ(facts.charset, c.charset);
    EXPECT_EQ(facts.window_rows, c.rows);
    const bool utf8 = c.charset == "utf8";
    EXPECT_EQ(Out(filter, "\xcd"), utf8 ? "\xe2\x95\x90" : "\xcd");
    EXPECT_EQ(Out(filter, "a\fb"), "a\fb") << "without colour";
    filter.SetCallerColour(true);
    EXPECT_EQ(Out(filter, "a\fb\f"), "a" + c.form_feed + "b" + c.form_feed);
    EXPECT_EQ(filter.ChangesOutgoing(), utf8 || c.form_feed == clear);
    // An answer that comes too late is still no keys.
    if (!c.settled) {
      const bool both = c.window && c.setting == CallerCharset::kAuto;
      EXPECT_EQ(In(filter, std::string("\x1b[3;2R\x1b[1;1R") + (both ? "\x1b[2;1R" : "") + "x"),
                "x");
    }
  }
}

// The rows telnet reports come first; the terminal's own report stands in when none came.
TEST(CharsetFilterTest, NawsWinsOverTheTerminalsReport) {
  for (const bool naws : {true, false}) {
    SCOPED_TRACE(naws ? "NAWS" : "no NAWS");
    LineFilterStack stack;
    stack.Push(std::make_unique<TelnetCodec>(TelnetRole::kAnswerOnly));
    stack.Push(std::make_unique<CharsetFilter>(CallerCharset::kCp437, true));
    std::string to_device;
    stack.Open(to_device);
    std::string data;
    if (naws) {
      stack.Incoming(std::string("\xff\xfa\x1f\x00\x50\x00\x32\xff\xf0", 9), data, to_device);
    }
    stack.Incoming("\x1b[3;4R\x1b[25;80R", data, to_device);
    EXPECT_EQ(data, "");
    EXPECT_TRUE(stack.Settled());
    EXPECT_EQ(stack.Facts().window_rows, naws ? 50 : 25);
  }
}

TEST(CharsetFilterTest, OnATelnetLineTheQuestionWaitsForTheClientsAnswer) {
  LineFilterStack stack;
  auto telnet_owned = std::make_unique<TelnetCodec>();
  TelnetCodec* telnet = telnet_owned.get();
  stack.Push(std::move(telnet_owned));
  stack.Push(std::make_unique<CharsetFilter>(CallerCharset::kAuto, false,
                                             [telnet] { return telnet->OffersPending(); }));
  std::string to_device;
  stack.Open(to_device);
  EXPECT_EQ(to_device,
            std::string("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00\xff\xfd\x1f", 15));
  EXPECT_EQ(to_device.find("\x1b[6n"), std::string::npos) << "asked before the client answered";
  // The client agrees to echo, character mode and binary, and to send its window size, in two
  // reads: only after the last answer does the question go out.
  std::string data;
  to_device.clear();
  stack.Incoming(std::string("\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00", 9), data, to_device);
  EXPECT_EQ(to_device, "");
  stack.Incoming(std::string("\xff\xfb\x00\xff\xfb\x1f", 6), data, to_device);
  const TerminalProbe asked(true, false);
  EXPECT_NE(to_device.find(asked.Request()), std::string::npos);
  to_device.clear();
  stack.Incoming("\x1b[1;2R\x1b[2;3R", data, to_device);
  EXPECT_EQ(data, "");
  EXPECT_TRUE(stack.Settled());
  to_device.clear();
  stack.OpenWaitEnded(to_device);
  EXPECT_EQ(to_device, "\x1b[1;1H");
  EXPECT_EQ(stack.Facts().charset, "utf8");
}

TEST(CharsetFilterTest, TheEnvironmentChoosesTheFilter) {
  struct Case {
    std::string charset;
    std::string page_length;
    std::string want;  // the charset the line reports; empty: no filter
    bool asks;
  };
  const Case cases[] = {
      {"", "", "", false},
      {"cp437", "", "", false},
      {"utf8", "", "utf8", false},
      {"AUTO", "", "cp437", true},
      {"latin1", "", "", false},
      {"", "window", "cp437", true},
      {"utf8", "WINDOW", "utf8", true},
      {"", "24", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset + " " + c.page_length);
    auto env = [&c](const char* name) -> const char* {
      // A pointer into the case itself: it outlives the filters that read it.
      const std::string n = name;
      const std::string* value = n == kCharsetVariable      ? &c.charset
                                 : n == kPageLengthVariable ? &c.page_length
                                                            : nullptr;
      return value == nullptr || value->empty() ? nullptr : value->c_str();
    };
    LineFilterStack stack = BuildLineFilters(LineKind::kStdio, env);
    EXPECT_EQ(stack.Facts().charset, c.want);
    std::string opening;
    stack.Open(opening);
    EXPECT_EQ(opening.find("\x1b[6n") != std::string::npos, c.asks);
  }
}

// The kit on one end of a socket pair, as the stdio line of a caller whose character set is
// `charset`, on a clock the test moves. `before_open` is what the caller has sent before the
// line opens.
class SocketKit {
 public:
  SocketKit(const char* charset, const std::string& before_open = "")
      : kit_(
            [charset](const char* name) -> const char* {
              const std::string n = name;
              return n == "TARNWICK_COM1" ? kStdioLine : n == kCharsetVariable ? charset : nullptr;
            },
            clock_) {
    signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair_), 0);
    kit_.SetStdioFds(pair_[0], pair_[0]);
    Send(before_open);
    int16_t irq = 4;
    kit_.SerialOpen(1, irq, 8, 0, 0, 0, 0, 0);
  }
  ~SocketKit() {
    kit_.SerialClose();
    close(pair_[0]);
    close(pair_[1]);
  }
  PosixSerialKit& kit() { return kit_; }
  FakeClock& clock() { return clock_; }
  void Send(const std::string& bytes) {
    if (!bytes.empty()) {
      EXPECT_EQ(write(pair_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
  }
  // What the door has sent the caller so far.
  std::string Received() {
    char got[512];
    const ssize_t n = read(pair_[1], got, sizeof got);
    return n > 0 ? std::string(got, static_cast<size_t>(n)) : std::string();
  }
  // The door's next byte, or -1 when none waits.
  int Next() { return kit_.SerialDataWaiting() == 1 ? kit_.SerialReadChar() : -1; }
  // Expects the kit to ask the wait to end within the hold, then lets the hold pass.
  void PassTheHold() {
    const int timeout = kit_.WaitTimeoutMs();
    EXPECT_GE(timeout, 0);
    EXPECT_LE(timeout, kKeySequenceWaitMs);
    clock_.Advance(kKeySequenceWaitMs / 1000.0);
  }

 private:
  FakeClock clock_;
  int pair_[2] = {-1, -1};
  PosixSerialKit kit_;
};

// On a real socket: a lone ESC from a UTF-8 caller reaches the door once the line has been
// quiet for the hold, and the wait is told to end by then.
TEST(CharsetFilterTest, TheKitGivesALoneEscOnceTheLineIsQuiet) {
  SocketKit line("utf8");
  line.kit().SetCallerColour(true);
  line.Send("\xc3\xa9\x1b");
  EXPECT_EQ(line.Next(), 0x82);
  EXPECT_EQ(line.Next(), -1);
  line.PassTheHold();
  EXPECT_EQ(line.Next(), 0x1b);
  EXPECT_EQ(line.Next(), -1);
  line.kit().SerialSendString("\f\xb3");
  line.kit().SerialSendPending();
  EXPECT_EQ(line.Received(), "\x1b[H\x1b[2J\xe2\x94\x82");
  EXPECT_EQ(line.kit().CallerLineFacts().charset, "utf8");
}

// A cursor report cut short while the door waits for the answers: once the hold a lone ESC gets
// has passed, its bytes are dropped, and the caller's next key is that key.
TEST(CharsetFilterTest, TheKitDropsACutShortReportAndTheNextKeyIsItself) {
  SocketKit line("auto", "\x1b[24;80");  // the open waits out the answer that never ends
  EXPECT_NE(line.Received(), "");
  EXPECT_EQ(line.Next(), -1);
  line.PassTheHold();
  line.Send("1");
  EXPECT_EQ(line.Next(), '1');
  EXPECT_EQ(line.Next(), -1);
  EXPECT_EQ(line.kit().WaitTimeoutMs(), -1);
}

}  // namespace
}  // namespace tarnwick
