#include "line/telnet_codec.h"

#include <cstdio>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

// Byte names, so the tables read like the protocol.
const std::string IAC = "\xff";
const std::string DONT = "\xfe";
const std::string DO = "\xfd";
const std::string WONT = "\xfc";
const std::string WILL = "\xfb";
const std::string SB = "\xfa";
const std::string SE = "\xf0";
const std::string NOP = "\xf1";
const std::string GA = "\xf9";
const std::string AYT = "\xf6";
const std::string ECHO = "\x01";
const std::string SGA = "\x03";
const std::string TTYPE = "\x18";
const std::string NAWS = "\x1f";
const std::string LINEMODE = "\x22";
const std::string BINARY = std::string(1, '\0');
const std::string NUL = std::string(1, '\0');

struct Decoded {
  std::string data;
  std::string replies;
};

Decoded Feed(TelnetCodec& codec, const std::vector<std::string>& reads) {
  Decoded got;
  for (const std::string& bytes : reads) codec.Receive(bytes, got.data, got.replies);
  return got;
}

// Shows bytes as text with the unprintable ones in hex, so a failure says what went wrong.
std::string Show(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", c);
      out += hex;
    }
  }
  return out;
}

TEST(TelnetCodec, OnlyTheServerOffersAndOnlyOnce) {
  TelnetCodec server(TelnetRole::kServer);
  EXPECT_EQ(Show(server.Start()), Show(IAC + WILL + ECHO + IAC + WILL + SGA + IAC + WILL + BINARY +
                                       IAC + DO + BINARY + IAC + DO + NAWS));
  EXPECT_EQ(server.Start(), "");
  EXPECT_FALSE(server.LocalOptionOn(kTelnetOptionEcho));  // asked, not agreed yet
  TelnetCodec answering(TelnetRole::kAnswerOnly);
  EXPECT_EQ(answering.Start(), "");
  std::string opening;
  answering.Open(opening);
  EXPECT_EQ(opening, "");

  // A stock client agrees to all of the offer (and reports its window): nothing is answered.
  Decoded got =
      Feed(server, {IAC + DO + ECHO + IAC + DO + SGA + IAC + DO + BINARY + IAC + WILL + BINARY +
                    IAC + WILL + NAWS + IAC + SB + NAWS + NUL + "P" + NUL + "\x18" + IAC + SE});
  EXPECT_EQ(got.data, "");
  EXPECT_EQ(Show(got.replies), "");
  for (uint8_t option : {kTelnetOptionEcho, kTelnetOptionSga, kTelnetOptionBinary}) {
    EXPECT_TRUE(server.LocalOptionOn(option)) << int{option};
  }
  EXPECT_TRUE(server.RemoteOptionOn(kTelnetOptionBinary));
  EXPECT_TRUE(server.RemoteOptionOn(kTelnetOptionNaws));
  EXPECT_FALSE(server.RemoteOptionOn(kTelnetOptionSga));  // not asked, not offered
}

// Each request a client can make, and the same request again, in both roles: the door's exact
// answer. The server has made its offer and had no answer yet; answering only, nothing was
// asked. A repeat that only confirms what is agreed is not answered; a refused option is refused
// again each time it is asked for.
TEST(TelnetCodec, EveryRequestAndItsRepeatInBothRoles) {
  struct Case {
    std::string request;
    std::string server_first, server_repeat;
    std::string answering_first, answering_repeat;
  } cases[] = {
      // The client offers to do an option itself.
      {IAC + WILL + ECHO, IAC + DONT + ECHO, IAC + DONT + ECHO, IAC + DONT + ECHO,
       IAC + DONT + ECHO},
      {IAC + WILL + SGA, IAC + DO + SGA, "", IAC + DO + SGA, ""},
      {IAC + WILL + BINARY, "", "", IAC + DO + BINARY, ""},
      {IAC + WILL + NAWS, "", "", IAC + DO + NAWS, ""},
      {IAC + WILL + TTYPE, IAC + DONT + TTYPE, IAC + DONT + TTYPE, IAC + DONT + TTYPE,
       IAC + DONT + TTYPE},
      {IAC + WILL + LINEMODE, IAC + DONT + LINEMODE, IAC + DONT + LINEMODE, IAC + DONT + LINEMODE,
       IAC + DONT + LINEMODE},
      // The client asks the door to do an option.
      {IAC + DO + ECHO, "", "", IAC + WILL + ECHO, ""},
      {IAC + DO + SGA, "", "", IAC + WILL + SGA, ""},
      {IAC + DO + BINARY, "", "", IAC + WILL + BINARY, ""},
      {IAC + DO + NAWS, IAC + WONT + NAWS, IAC + WONT + NAWS, IAC + WONT + NAWS, IAC + WONT + NAWS},
      {IAC + DO + TTYPE, IAC + WONT + TTYPE, IAC + WONT + TTYPE, IAC + WONT + TTYPE,
       IAC + WONT + TTYPE},
      // Refusals: of the door's request, or of what is off. Never answered.
      {IAC + WONT + BINARY, "", "", "", ""},
      {IAC + WONT + NAWS, "", "", "", ""},
      {IAC + WONT + ECHO, "", "", "", ""},
      {IAC + DONT + ECHO, "", "", "", ""},
      {IAC + DONT + SGA, "", "", "", ""},
      {IAC + DONT + BINARY, "", "", "", ""},
      {IAC + DONT + TTYPE, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.request));
    for (TelnetRole role : {TelnetRole::kServer, TelnetRole::kAnswerOnly}) {
      const bool server = role == TelnetRole::kServer;
      SCOPED_TRACE(server ? "server" : "answering only");
      TelnetCodec codec(role);
      codec.Start();
      EXPECT_EQ(Show(Feed(codec, {c.request}).replies),
                Show(server ? c.server_first : c.answering_first));
      EXPECT_EQ(Show(Feed(codec, {c.request}).replies),
                Show(server ? c.server_repeat : c.answering_repeat));
    }
  }
}

// Changes of mind after an agreement, in both roles.
TEST(TelnetCodec, AgreedOptionsTurnedOffAndOnAgain) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::string server_replies;
    std::string answering_replies;
  } cases[] = {
      {"echo agreed, then turned off, twice",
       {IAC + DO + ECHO, IAC + DONT + ECHO, IAC + DONT + ECHO},
       IAC + WONT + ECHO,
       IAC + WILL + ECHO + IAC + WONT + ECHO},
      {"the door's offer refused, then asked for",
       {IAC + DONT + ECHO, IAC + DO + ECHO, IAC + DO + ECHO},
       IAC + WILL + ECHO,
       IAC + WILL + ECHO},
      {"window size agreed, then stopped",
       {IAC + WILL + NAWS, IAC + WONT + NAWS, IAC + WONT + NAWS},
       IAC + DONT + NAWS,
       IAC + DO + NAWS + IAC + DONT + NAWS},
      {"binary refused by the client, then offered by it",
       {IAC + WONT + BINARY, IAC + WILL + BINARY},
       IAC + DO + BINARY,
       IAC + DO + BINARY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetCodec server(TelnetRole::kServer), answering(TelnetRole::kAnswerOnly);
    server.Start();
    EXPECT_EQ(Show(Feed(server, c.reads).replies), Show(c.server_replies));
    EXPECT_EQ(Show(Feed(answering, c.reads).replies), Show(c.answering_replies));
  }
}

TEST(TelnetCodec, WindowSizeFromNaws) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    int want_columns, want_rows;
    uint32_t want_changes;
  } cases[] = {
      {"80 x 24", {IAC + SB + NAWS + NUL + "P" + NUL + "\x18" + IAC + SE}, 80, 24, 1},
      {"a width of 255 sent as IAC IAC, split across reads",
       {IAC + SB + NAWS + NUL + IAC, IAC + NUL, "\x32" + IAC, SE},
       255,
       50,
       1},
      {"a wide window", {IAC + SB + NAWS + "\x01\x2c" + NUL + "\x3c" + IAC + SE}, 300, 60, 1},
      {"the same size again is no change",
       {IAC + SB + NAWS + NUL + "P" + NUL + "2" + IAC + SE,
        IAC + SB + NAWS + NUL + "P" + NUL + "2" + IAC + SE},
       80,
       50,
       1},
      {"80 x 50, then 80 x 30",
       {IAC + SB + NAWS + NUL + "P" + NUL + "2" + IAC + SE,
        "x" + IAC + SB + NAWS + NUL + "P" + NUL + "\x1e" + IAC + SE},
       80,
       30,
       2},
      {"too short: not a size", {IAC + SB + NAWS + NUL + "P" + NUL + IAC + SE}, 0, 0, 0},
      {"another option's subnegotiation",
       {IAC + SB + TTYPE + NUL + "P" + NUL + "2" + IAC + SE},
       0,
       0,
       0},
      {"never closed: not a size", {IAC + SB + NAWS + NUL + "P" + NUL + "2" + IAC + NOP}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetCodec codec(TelnetRole::kAnswerOnly);
    const Decoded got = Feed(codec, c.reads);
    EXPECT_EQ(got.replies, "");
    LineFacts facts;
    codec.AddFacts(facts);
    EXPECT_EQ(facts.window_columns, c.want_columns);
    EXPECT_EQ(facts.window_rows, c.want_rows);
    EXPECT_EQ(facts.window_changes, c.want_changes);
  }
}

// What the caller's client sends, in the reads it arrives in, after the door's offer.
TEST(TelnetCodec, SeparatesDataFromCommandsAndAnswersRequests) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::string want_data;
    std::string want_replies;
  } cases[] = {
      {"plain text", {"readme\r"}, "readme\r", ""},
      {"the answer a stock client gives, then text",
       {IAC + DO + ECHO + IAC + DO + SGA + "x"},
       "x",
       ""},
      {"options the door wants none of, in one read",
       {IAC + WILL + TTYPE + "a" + IAC + WILL + LINEMODE + "b"},
       "ab",
       IAC + DONT + TTYPE + IAC + DONT + LINEMODE},
      {"window size in the middle of a query",
       {"rea" + IAC + SB + NAWS + NUL + "P" + NUL + "\x18" + IAC + SE + "dme\r"},
       "readme\r",
       ""},
      {"IAC IAC inside a subnegotiation is a parameter",
       {"a" + IAC + SB + NAWS + NUL + IAC + IAC + NUL + "\x18" + IAC + SE + "b"},
       "ab",
       ""},
      {"subnegotiation holding SE and CR bytes",
       {IAC + SB + TTYPE + NUL + SE + "\r\n" + IAC + SE + "k"},
       "k",
       ""},
      {"subnegotiation never closed ends at the next command",
       {IAC + SB + TTYPE + "\x01" + IAC + WILL + TTYPE + "z"},
       "z",
       IAC + DONT + TTYPE},
      {"two-byte commands are dropped",
       {"a" + IAC + NOP + "b" + IAC + GA + IAC + AYT + "c"},
       "abc",
       ""},
      {"IAC IAC is the byte FFh", {"\xfe" + IAC + IAC + "\xfd"}, "\xfe\xff\xfd", ""},
      {"CR NUL is one CR", {"a\r" + NUL + "b"}, "a\rb", ""},
      {"CR LF is one CR", {"a\r\nb"}, "a\rb", ""},
      {"CR alone at the end of a read, LF next", {"a\r", "\nb"}, "a\rb", ""},
      {"CR alone at the end of a read, NUL next", {"a\r", NUL + "b"}, "a\rb", ""},
      {"CR alone at the end of a read, text next", {"a\r", "b"}, "a\rb", ""},
      {"CR CR LF is two CRs", {"\r\r\n"}, "\r\r", ""},
      {"LF and NUL alone are data", {"\n" + NUL}, "\n" + NUL, ""},
      {"a second LF after CR LF is data", {"\r\n\n"}, "\r\n", ""},
      {"CR, then FFh, then LF", {"\r" + IAC + IAC + "\n"}, "\r\xff\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetCodec codec;
    codec.Start();
    Decoded got = Feed(codec, c.reads);
    EXPECT_EQ(Show(got.data), Show(c.want_data));
    EXPECT_EQ(Show(got.replies), Show(c.want_replies));
  }
}

// Every command and line end still means the same when a read ends in the middle of it.
TEST(TelnetCodec, SplitAtEveryPointGivesTheSameResult) {
  const std::string stream = "f" + IAC + WILL + TTYPE + "i" + IAC + SB + NAWS + NUL + IAC + IAC +
                             NUL + "\x18" + IAC + SE + "l" + IAC + IAC + "e\r" + NUL + "x\r\n" +
                             IAC + DO + TTYPE + IAC + DONT + ECHO + IAC + NOP + "y";
  TelnetCodec whole;
  whole.Start();
  const Decoded want = Feed(whole, {stream});
  ASSERT_EQ(Show(want.data), Show("fil\xff"
                                  "e\rx\ry"));
  ASSERT_EQ(Show(want.replies), Show(IAC + DONT + TTYPE + IAC + WONT + TTYPE));

  for (size_t split = 1; split < stream.size(); ++split) {
    SCOPED_TRACE(testing::Message() << "split after byte " << split);
    TelnetCodec codec;
    codec.Start();
    Decoded got = Feed(codec, {stream.substr(0, split), stream.substr(split)});
    EXPECT_EQ(Show(got.data), Show(want.data));
    EXPECT_EQ(Show(got.replies), Show(want.replies));
  }
  std::vector<std::string> bytes;
  for (char c : stream) bytes.push_back(std::string(1, c));
  TelnetCodec one_by_one;
  one_by_one.Start();
  Decoded got = Feed(one_by_one, bytes);
  EXPECT_EQ(Show(got.data), Show(want.data));
  EXPECT_EQ(Show(got.replies), Show(want.replies));
}

// A peer that keeps no state and acknowledges everything it is told (WILL with DONT or DO, a
// refusal with the matching refusal) loops for ever with another such peer. The door must let
// every exchange with it die out.
TEST(TelnetCodec, NegotiationWithAnAcknowledgingPeerEnds) {
  // Answers every negotiation it is told, agreeing to all or refusing all.
  auto peer_answers = [](const std::string& from_door, bool agrees) {
    std::string answers;
    for (size_t i = 0; i + 3 <= from_door.size(); i += 3) {
      std::string verb = from_door.substr(i + 1, 1);
      std::string option = from_door.substr(i + 2, 1);
      if (verb == WILL) answers += IAC + (agrees ? DO : DONT) + option;
      if (verb == WONT) answers += IAC + DONT + option;
      if (verb == DO) answers += IAC + (agrees ? WILL : WONT) + option;
      if (verb == DONT) answers += IAC + WONT + option;
    }
    return answers;
  };
  for (bool agrees : {false, true}) {
    for (TelnetRole role : {TelnetRole::kServer, TelnetRole::kAnswerOnly}) {
      SCOPED_TRACE(testing::Message() << (agrees ? "agreeing" : "refusing") << " peer, "
                                      << (role == TelnetRole::kServer ? "server" : "answering"));
      TelnetCodec codec(role);
      // The peer also asks for things of its own at the start.
      std::string to_door = IAC + WILL + NAWS + IAC + DO + TTYPE + IAC + WILL + ECHO + IAC + DO +
                            ECHO + IAC + WILL + BINARY;
      to_door += peer_answers(codec.Start(), agrees);
      int rounds = 0;
      while (!to_door.empty() && rounds < 10) {
        Decoded got = Feed(codec, {to_door});
        EXPECT_EQ(got.data, "");
        to_door = peer_answers(got.replies, agrees);
        ++rounds;
      }
      // A refusing peer that offered an option turns it off again once the door agrees: one
      // more round, each acknowledged once.
      EXPECT_LE(rounds, 3);
      EXPECT_EQ(codec.LocalOptionOn(kTelnetOptionEcho), agrees);
      EXPECT_EQ(codec.LocalOptionOn(kTelnetOptionSga), agrees && role == TelnetRole::kServer);
    }
  }
}

TEST(TelnetCodec, EncodeDoublesFFh) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"", ""},
      {"plain\r\n", "plain\r\n"},
      {"\xff", "\xff\xff"},
      {"a\xff\xff"
       "b\xcd",
       "a\xff\xff\xff\xff"
       "b\xcd"},
      {std::string("\r\0\xfe", 3), std::string("\r\0\xfe", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.text));
    std::string out = "kept";
    TelnetCodec::Encode(c.text, out);
    EXPECT_EQ(Show(out), Show("kept" + c.want));
  }
}

}  // namespace
}  // namespace tarnwick
