/*
 * Feeds terminal bytes to a KeyDecoder in chunks and compares the keys that come out, one string
 * per key. The table tests go through Check and Decode, which give each case a decoder of its own.
 * Next returns an empty string when no key is complete, so the order of calls is Feed, then Next
 * until it is empty, then TimeoutPassed and Next again for what was still undecided. The last two
 * tests drive a decoder by hand to see Pending, KeyReady and Dropped between those steps.
 */
#include "screen/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

// The braces build the string from two characters, so the leading zero byte is kept: Scan(72) is a
// zero followed by 'H', length 2.
std::string Scan(int code) { return std::string{'\0', static_cast<char>(code)}; }
// Byte(0) has length 1 and so differs from the empty string that means "no key".
std::string Byte(int b) { return std::string(1, static_cast<char>(b)); }

// Feeds `chunks` one after another, taking every key each chunk completes; with `timeout`
// the short ESC wait passes after the last chunk.
std::vector<std::string> Decode(const std::vector<std::string>& chunks, bool timeout) {
  KeyDecoder decoder;
  std::vector<std::string> keys;
  auto drain = [&] {
    for (std::string key = decoder.Next(); !key.empty(); key = decoder.Next()) keys.push_back(key);
  };
  for (const std::string& chunk : chunks) {
    decoder.Feed(chunk);
    // Draining between chunks shows a key given too early: for "\x1b", "[", "1", "5~" the first
    // three drains must find nothing, or ESC would come out as a key of its own.
    drain();
  }
  if (timeout) {
    // Without this call an undecided rest stays in the decoder and is missing from the result,
    // which is why a lone ESC without the timeout expects no keys.
    decoder.TimeoutPassed();
    drain();
  }
  return keys;
}

struct Case {
  const char* name;
  std::vector<std::string> chunks;
  bool timeout;
  std::vector<std::string> keys;
};

void Check(const Case& c) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(Decode(c.chunks, c.timeout), c.keys);
}

TEST(KeyDecoderTest, BytesAreKeysAsTheyAre) {
  const Case cases[] = {
      {"printable text", {"ab1 "}, false, {"a", "b", "1", " "}},
      {"control bytes", {"\r\b\x7f\x03\t\n"}, false, {"\r", "\b", Byte(127), Byte(3), "\t", "\n"}},
      {"bytes above 127", {"\xcd\xff"}, false, {Byte(0xCD), Byte(0xFF)}},
      {"a zero byte", {std::string(1, '\0')}, false, {Byte(0)}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(KeyDecoderTest, TerminalSequencesBecomePcKeys) {
  // The numbers before the tilde have gaps (15 gives 63, 17 gives 64) and F11 jumps from 68 to
  // 133, so one offset cannot map them. In the Linux console form the second '[' must not end the
  // sequence, or the letter after it would come out as text. A modifier after the semicolon
  // changes nothing: "\x1b[15;2~" gives 63 just as "\x1b[15~" does.
  const Case cases[] = {
      {"xterm cursor keys",
       {"\x1b[A\x1b[B\x1b[C\x1b[D"},
       false,
       {Scan(72), Scan(80), Scan(77), Scan(75)}},
      {"application cursor keys",
       {"\x1bOA\x1bOB\x1bOC\x1bOD"},
       false,
       {Scan(72), Scan(80), Scan(77), Scan(75)}},
      {"xterm Home and End",
       {"\x1b[H\x1b[F\x1bOH\x1bOF"},
       false,
       {Scan(71), Scan(79), Scan(71), Scan(79)}},
      {"VT220 editing keys",
       {"\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~"},
       false,
       {Scan(71), Scan(82), Scan(83), Scan(79), Scan(73), Scan(81)}},
      {"rxvt Home and End", {"\x1b[7~\x1b[8~"}, false, {Scan(71), Scan(79)}},
      {"F1-F4 as SS3",
       {"\x1bOP\x1bOQ\x1bOR\x1bOS"},
       false,
       {Scan(59), Scan(60), Scan(61), Scan(62)}},
      {"F1-F5 as VT220",
       {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"},
       false,
       {Scan(59), Scan(60), Scan(61), Scan(62), Scan(63)}},
      {"F6-F12",
       {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"},
       false,
       {Scan(64), Scan(65), Scan(66), Scan(67), Scan(68), Scan(133), Scan(134)}},
      {"Linux console F1-F5",
       {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"},
       false,
       {Scan(59), Scan(60), Scan(61), Scan(62), Scan(63)}},
      {"Shift-Tab", {"\x1b[Z"}, false, {Scan(15)}},
      {"modifier forms give the plain key",
       {"\x1b[1;5A\x1b[1;2D\x1b[3;5~\x1b[15;2~\x1b[1;3P\x1b[24;8~"},
       false,
       {Scan(72), Scan(75), Scan(83), Scan(63), Scan(59), Scan(134)}},
      {"keys between text", {"a\x1b[Ab"}, false, {"a", Scan(72), "b"}},
      {"a sequence split across reads", {"\x1b", "[", "1", "5~", "x"}, false, {Scan(63), "x"}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(KeyDecoderTest, UnknownSequencesAreDropped) {
  // The "a" behind a dropped sequence shows that exactly the sequence was consumed. The Alt case
  // is the exception, with ESC and a letter giving one scan code for either case of the letter.
  // Its literals are split because 'c' is a hex digit and would otherwise be read as part of the
  // \x1b escape.
  const Case cases[] = {
      {"keypad centre",
       {"\x1b[E"
        "a"},
       false,
       {"a"}},
      {"unknown tilde number",
       {"\x1b[9~\x1b[99~"
        "a"},
       false,
       {"a"}},
      {"cursor position report",
       {"\x1b[12;40R"
        "a"},
       false,
       {"a"}},
      {"private parameters",
       {"\x1b[?1;2c\x1b[>0;95;0c"
        "a"},
       false,
       {"a"}},
      {"intermediate byte",
       {"\x1b[1 q"
        "a"},
       false,
       {"a"}},
      {"unknown SS3 key",
       {"\x1bOM"
        "a"},
       false,
       {"a"}},
      {"Linux console unknown",
       {"\x1b[[Z"
        "a"},
       false,
       {"a"}},
      {"dropped sequence then a key", {"\x1b[E\x1b[A"}, false, {Scan(72)}},
      {"Alt-H and Alt-C as a terminal sends them",
       {"\x1b"
        "h"
        "\x1b"
        "H"
        "\x1b"
        "c",
        "\x1b", "C"},
       false,
       {Scan(35), Scan(35), Scan(46), Scan(46)}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(KeyDecoderTest, EscapeAloneIsTheKeyEsc) {
  // A byte that cannot continue a sequence settles the ESC at once, without the timeout. A broken
  // sequence gives back its bytes as keys, while a complete but unknown one is dropped.
  const Case cases[] = {
      {"lone ESC waits for more", {"\x1b"}, false, {}},
      {"lone ESC after the wait", {"\x1b"}, true, {Byte(27)}},
      {"ESC then a byte that starts no sequence", {"\x1bx"}, false, {Byte(27), "x"}},
      {"two ESC after the wait", {"\x1b\x1b"}, true, {Byte(27), Byte(27)}},
      {"ESC ESC [ A is ESC then Up", {"\x1b\x1b[A"}, false, {Byte(27), Scan(72)}},
      {"an unfinished sequence after the wait is plain keys",
       {"\x1b[1"},
       true,
       {Byte(27), "[", "1"}},
      {"ESC O after the wait", {"\x1bO"}, true, {Byte(27), "O"}},
      {"a sequence broken by a control byte", {"\x1b[1\r"}, false, {Byte(27), "[", "1", "\r"}},
      {"an overlong run is not a sequence",
       {"\x1b[" + std::string(40, '1') + "~"},
       false,
       [] {
         // 43 keys are expected: ESC, "[", forty times "1" and "~".
         std::vector<std::string> keys = {Byte(27), "["};
         for (int i = 0; i < 40; ++i) keys.push_back("1");
         keys.push_back("~");
         return keys;
       }()},
  };
  for (const Case& c : cases) Check(c);
}

// The wait applies to the bytes that were there when it passed, not to bytes read later.
TEST(KeyDecoderTest, TimeoutCoversOnlyTheBytesBufferedThen) {
  KeyDecoder decoder;
  decoder.Feed("\x1b");
  EXPECT_EQ(decoder.Next(), "");
  EXPECT_TRUE(decoder.Pending());
  EXPECT_FALSE(decoder.KeyReady());
  // The wait alone makes the ESC ready; Next has not been called again yet.
  decoder.TimeoutPassed();
  EXPECT_FALSE(decoder.Pending());
  EXPECT_TRUE(decoder.KeyReady());
  // The released ESC is still in the buffer when these bytes arrive. Joined to them it would be
  // the Up key, 72.
  decoder.Feed("[A\x1b");
  EXPECT_EQ(decoder.Next(), Byte(27));
  EXPECT_EQ(decoder.Next(), "[");
  EXPECT_EQ(decoder.Next(), "A");
  EXPECT_EQ(decoder.Next(), "");
  EXPECT_TRUE(decoder.Pending());  // the new ESC waits afresh
  decoder.Feed("[B");
  EXPECT_EQ(decoder.Next(), Scan(80));
  EXPECT_FALSE(decoder.Pending());
}

TEST(KeyDecoderTest, PendingLooksPastDroppedSequences) {
  KeyDecoder decoder;
  decoder.Feed("\x1b[E\x1b");
  // Both questions are asked before Next has removed anything, with the unknown sequence still in
  // front of the ESC.
  EXPECT_TRUE(decoder.Pending());
  EXPECT_FALSE(decoder.KeyReady());
  EXPECT_EQ(decoder.Next(), "");
  EXPECT_EQ(decoder.Dropped(), 1u);
}

}  // namespace
}  // namespace tarnwick
