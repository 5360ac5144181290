/*
 * Holds the CP437 table to iconv's converter for the high bytes, in both directions, and to
 * identity for the low ones. Utf8Encoder is then checked against that table, against fixed
 * strings, and finally against itself fed one byte at a time. Where iconv has no CP437 converter,
 * only the comparison test is skipped.
 */
#include "line/cp437_unicode.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace tarnwick {
namespace {

// glibc's own CP437 converter, the reference the table is held to.
std::string IconvCp437ToUtf8(const std::string& cp437) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  std::string in = cp437;
  // A CP437 character takes at most three bytes in UTF-8, so four for each input byte cannot run
  // out.
  std::string out(in.size() * 4, '\0');
  char* in_ptr = in.data();
  char* out_ptr = out.data();
  size_t in_left = in.size();
  size_t out_left = out.size();
  const size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1) || in_left != 0) return "";
  // iconv counts out_left down as it writes: for \xcd it falls from 4 to 1, leaving a length of 3.
  out.resize(out.size() - out_left);
  return out;
}

TEST(Cp437UnicodeTest, EveryHighByteIsGlibcsCharacterBothWays) {
  if (IconvCp437ToUtf8("A").empty()) GTEST_SKIP() << "glibc has no CP437 converter here";
  // An int is needed here: a uint8_t would wrap from 0xFF to 0 and the loop would not end.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    SCOPED_TRACE(byte);
    const std::string cp437(1, static_cast<char>(byte));
    std::string ours;
    AppendUtf8(Cp437ToUnicode(static_cast<uint8_t>(byte)), ours);
    EXPECT_EQ(ours, IconvCp437ToUtf8(cp437));
    std::string encoded;
    Utf8Encoder().Encode(cp437, encoded);
    EXPECT_EQ(encoded, ours);
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(byte))), byte);
  }
  EXPECT_EQ(Cp437ToUnicode(0xCD), U'\u2550');
  EXPECT_EQ(Cp437ToUnicode(0xFF), U'\u00A0');
}

TEST(Cp437UnicodeTest, LowBytesAreThemselvesAndOtherCharactersHaveNoByte) {
  for (int byte = 0; byte < 0x80; ++byte) {
    EXPECT_EQ(Cp437ToUnicode(static_cast<uint8_t>(byte)), static_cast<char32_t>(byte));
    EXPECT_EQ(UnicodeToCp437(static_cast<char32_t>(byte)), byte);
  }
  // Characters CP437 lacks, the console's glyphs for control bytes among them.
  for (char32_t c : {U'\u0080', U'\u00A4', U'\u263A', U'\u2190', U'\u20AC', U'\U0001F600'}) {
    EXPECT_EQ(UnicodeToCp437(c), -1) << static_cast<uint32_t>(c);
  }
}

TEST(Utf8EncoderTest, ControlBytesPassAndTheFormFeedClearsOnlyForColour) {
  struct Case {
    bool colour;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {false, "\x1b[1;33;40m A\r\n\b \b", "\x1b[1;33;40m A\r\n\b \b"},
      {false, "\f", "\f"},
      {true, "\f", "\x1b[H\x1b[2J"},
      {true, "x\fy\xcd", "x\x1b[H\x1b[2Jy\xe2\x95\x90"},
      {true, std::string("\0\x7f", 2), std::string("\0\x7f", 2)},
      {false, "\xb3 \x82", "\xe2\x94\x82 \xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // Starting with text in the output shows that Encode appends and does not replace.
    std::string out = "kept";
    Utf8Encoder(c.colour).Encode(c.in, out);
    EXPECT_EQ(out, "kept" + c.want);
  }
}

// The encoder looks at eight bytes at a time: every place of a high byte or a form feed in a
// text, and every length around a multiple of eight, gives what one byte at a time gives.
TEST(Utf8EncoderTest, AgreesWithEncodingOneByteAtATime) {
  auto one_at_a_time = [](std::string_view in, bool colour) {
    std::string out;
    for (char c : in) Utf8Encoder(colour).Encode(std::string_view(&c, 1), out);
    return out;
  };
  for (bool colour : {false, true}) {
    for (size_t length = 0; length <= 19; ++length) {
      for (size_t at = 0; at < length; ++at) {
        // 0x80 and 0xFF are the ends of the high range and 0x7F lies just below it; 0x0B and 0x0D
        // are the neighbours of the form feed, 0x0C.
        for (char special : {'\x80', '\xff', '\f', '\x0b', '\x0d', '\x7f'}) {
          std::string in(length, 'a');
          in[at] = special;
          // A second high byte moves back from the end: length 10 with at 4 puts it at 9 - 2 = 7.
          // With at 6 both land on index 6 and \xcd replaces the first.
          if (length > 9) in[length - 1 - at / 2] = '\xcd';
          SCOPED_TRACE(::testing::Message()
                       << colour << " " << length << " " << at << " " << static_cast<int>(special));
          std::string out;
          Utf8Encoder(colour).Encode(in, out);
          EXPECT_EQ(out, one_at_a_time(in, colour));
        }
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick
