#include "line/telnet_codec.h"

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

TEST(TelnetCodec, StartOffersEchoAndCharacterMode) {
  TelnetCodec codec;
  EXPECT_EQ(Show(codec.Start()), Show(IAC + WILL + ECHO + IAC + WILL + SGA));
  EXPECT_EQ(codec.Start(), "");  // asked once
  EXPECT_FALSE(codec.LocalOptionOn(kTelnetOptionEcho));

  Decoded got = Feed(codec, {IAC + DO + ECHO + IAC + DO + SGA});
  EXPECT_EQ(got.data, "");
  EXPECT_EQ(got.replies, "");  // an agreement to an offer is not answered
  EXPECT_TRUE(codec.LocalOptionOn(kTelnetOptionEcho));
  EXPECT_TRUE(codec.LocalOptionOn(kTelnetOptionSga));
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
      {"client options refused",
       {IAC + WILL + NAWS + IAC + WILL + TTYPE + IAC + WILL + LINEMODE},
       "",
       IAC + DONT + NAWS + IAC + DONT + TTYPE + IAC + DONT + LINEMODE},
      {"door options other than echo and SGA refused",
       {IAC + DO + BINARY + IAC + DO + TTYPE},
       "",
       IAC + WONT + BINARY + IAC + WONT + TTYPE},
      {"refusals of what is off are not answered",
       {IAC + WONT + NAWS + IAC + DONT + TTYPE + IAC + WONT + ECHO},
       "",
       ""},
      {"refusal of the door's offer turns it off quietly",
       {IAC + DONT + ECHO + IAC + DONT + SGA},
       "",
       ""},
      {"asked again after a refusal, the door agrees once",
       {IAC + DONT + ECHO, IAC + DO + ECHO, IAC + DO + ECHO},
       "",
       IAC + WILL + ECHO},
      {"echo turned off after it was on is acknowledged",
       {IAC + DO + ECHO, IAC + DONT + ECHO, IAC + DONT + ECHO},
       "",
       IAC + WONT + ECHO},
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
       {IAC + SB + TTYPE + "\x01" + IAC + WILL + NAWS + "z"},
       "z",
       IAC + DONT + NAWS},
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
  const std::string stream = "f" + IAC + WILL + NAWS + "i" + IAC + SB + NAWS + NUL + IAC + IAC +
                             NUL + "\x18" + IAC + SE + "l" + IAC + IAC + "e\r" + NUL + "x\r\n" +
                             IAC + DO + TTYPE + IAC + DONT + ECHO + IAC + NOP + "y";
  TelnetCodec whole;
  whole.Start();
  const Decoded want = Feed(whole, {stream});
  ASSERT_EQ(Show(want.data), Show("fil\xff"
                                  "e\rx\ry"));
  ASSERT_EQ(Show(want.replies), Show(IAC + DONT + NAWS + IAC + WONT + TTYPE));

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
  auto peer_answers = [](const std::string& from_door) {
    std::string answers;
    for (size_t i = 0; i + 3 <= from_door.size(); i += 3) {
      std::string verb = from_door.substr(i + 1, 1);
      std::string option = from_door.substr(i + 2, 1);
      if (verb == WILL) answers += IAC + DONT + option;  // refuses the door's offers
      if (verb == WONT) answers += IAC + DONT + option;
      if (verb == DO) answers += IAC + WONT + option;
      if (verb == DONT) answers += IAC + WONT + option;
    }
    return answers;
  };
  TelnetCodec codec;
  // The peer also asks for things of its own at the start.
  std::string to_door = IAC + WILL + NAWS + IAC + DO + TTYPE + IAC + WILL + ECHO;
  std::string from_door = codec.Start();
  to_door += peer_answers(from_door);
  int rounds = 0;
  while (!to_door.empty() && rounds < 10) {
    Decoded got = Feed(codec, {to_door});
    EXPECT_EQ(got.data, "");
    to_door = peer_answers(got.replies);
    ++rounds;
  }
  EXPECT_LE(rounds, 2);
  EXPECT_FALSE(codec.LocalOptionOn(kTelnetOptionEcho));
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
