#include "line/utf8_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

std::string Decode(const std::vector<std::string>& reads, Utf8Decoder& decoder) {
  std::string out;
  for (const std::string& read : reads) decoder.Feed(read, out);
  return out;
}

TEST(Utf8DecoderTest, Table) {
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    std::string want;
  };
  const Case cases[] = {
      {"ascii and control bytes", {"ZAP\x1b\r\b\x7f"}, "ZAP\x1b\r\b\x7f"},
      {"e acute is 82h", {"caf\xc3\xa9"}, "caf\x82"},
      {"box drawing", {"\xe2\x95\x90\xe2\x94\x82\xe2\x96\x88"}, "\xcd\xb3\xdb"},
      {"no-break space is FFh", {"\xc2\xa0"}, "\xff"},
      {"split across reads", {"\xe2", "\x95", "\x90!"}, "\xcd!"},
      {"characters CP437 lacks",
       {"a\xe2\x82\xac"
        "b\xf0\x9f\x98\x80"
        "c\xc2\x80"},
       "abc"},
      {"stray continuation bytes",
       {"\x80\xbf"
        "a"},
       "a"},
      {"bytes that begin nothing",
       {"\xc0\xaf\xc1\xbf\xf5\x80\xff"
        "a"},
       "a"},
      {"cut short by ascii",
       {"\xe2\x95"
        "A\xc3"
        "B"},
       "AB"},
      {"cut short by a new lead", {"\xe2\xc3\xa9"}, "\x82"},
      {"overlong three-byte",
       {"\xe0\x9f\xbf"
        "a"},
       "a"},
      {"surrogate",
       {"\xed\xa0\x80"
        "a"},
       "a"},
      {"above U+10FFFF",
       {"\xf4\x90\x80\x80"
        "a"},
       "a"},
      {"largest four-byte",
       {"\xf4\x8f\xbf\xbf"
        "a"},
       "a"},
      // One row for each bound the decoder checks, written so that the bytes decode to a
      // character CP437 has (mostly "/", 2Fh) or leave half a character waiting when that
      // bound is missing. Surrogates and code points above U+10FFFF have no CP437 byte, so
      // their bounds show as the decoder not being idle after their second byte.
      {"overlong two-byte /", {"\xc0\xaf"}, ""},
      {"C0h begins no three-byte character", {"\xc0\x80\xaf"}, ""},
      {"C0h begins no four-byte character", {"\xc0\x80\x80\xaf"}, ""},
      {"three-byte lead is no two-byte lead",
       {"\xe0\xaf"
        "a"},
       "a"},
      {"overlong three-byte /", {"\xe0\x80\xaf"}, ""},
      {"four-byte lead is no three-byte lead", {"\xf0\x80\xaf"}, ""},
      {"overlong four-byte /", {"\xf0\x80\x80\xaf"}, ""},
      {"F8h begins no four-byte character", {"\xf8\x80\x80\xaf"}, ""},
      {"surrogate's second byte ends it", {"\xed\xa0"}, ""},
      {"second byte above U+10FFFF ends it", {"\xf4\x90"}, ""},
      {"U+100E9 is no e acute", {"\xf0\x90\x83\xa9"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Utf8Decoder decoder;
    EXPECT_EQ(Decode(c.reads, decoder), c.want);
    EXPECT_TRUE(decoder.Idle());
  }
}

TEST(Utf8DecoderTest, HalfACharacterWaitsUntilDropped) {
  Utf8Decoder decoder;
  EXPECT_EQ(Decode({"x\xe2\x95"}, decoder), "x");
  EXPECT_FALSE(decoder.Idle());
  decoder.DropPartial();
  EXPECT_TRUE(decoder.Idle());
  // With E2 95 dropped, 90h is a stray continuation byte and vanishes. Had the partial survived,
  // it would complete the character and give CDh before the "y".
  EXPECT_EQ(Decode({"\x90y"}, decoder), "y");
}

}  // namespace
}  // namespace tarnwick
