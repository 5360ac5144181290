// Every path of the substring finder this machine runs, against a plain search.
#include "search/substring_finder.h"

#include <algorithm>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "dosfs/ascii_case.h"
#include "search/finder_paths.h"

namespace tarnwick {
namespace {

bool SameByte(char text, char needle, bool fold) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  if (!fold) return text == needle;
  return lower(text) == lower(needle);
}

// The first position of `needle` in [begin, end) by trying every place, or nullptr.
const char* PlainFind(const char* begin, const char* end, const std::string& needle, bool fold) {
  for (const char* p = begin; end - p >= static_cast<std::ptrdiff_t>(needle.size()); ++p) {
    size_t i = 0;
    while (i < needle.size() && SameByte(p[i], needle[i], fold)) ++i;
    if (i == needle.size()) return p;
  }
  return nullptr;
}

TEST(SubstringFinder, EveryPathFindsWhatThePlainSearchFinds) {
  // Letters of both cases and the bytes one bit (20h) away from a letter or from each other,
  // which only letters may fold to: @ and backquote, [ and {, C1h and E1h.
  static const char kAlphabet[] = "PKZpkz.A a@`[{\xc1\xe1\r\n\0\xcd";
  const auto paths = SubstringFinder::PathsOnThisMachine();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), SubstringFinder::Path::kScalar);
  for (SubstringFinder::Path path : paths) {
    ForcedFinderPath forced(path);
    std::mt19937 rng(19940611);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 20000; ++round) {
      std::string text;
      for (int n = pick(300); n > 0; --n) text += kAlphabet[pick(sizeof kAlphabet - 1)];
      std::string needle;
      if (pick(2) == 0 && text.size() > 1) {
        needle = text.substr(pick(static_cast<int>(text.size())), 1 + pick(6));
        if (pick(2) == 0) {
          needle = AsciiUpperText(needle);
        }
      } else {
        for (int n = 1 + pick(5); n > 0; --n) needle += kAlphabet[pick(sizeof kAlphabet - 1)];
      }
      const bool fold = pick(2) == 0;
      // Searched from an offset and to a shortened end, so the vector loops start unaligned
      // and leave every length of tail.
      const size_t from =
          text.empty() ? 0 : pick(static_cast<int>(std::min<size_t>(text.size(), 40)));
      const size_t cut = pick(4) == 0 ? pick(8) : 0;
      const char* begin = text.data() + from;
      const char* end = text.data() + (text.size() - std::min(cut, text.size() - from));
      SubstringFinder finder(needle, fold);
      const char* want = PlainFind(begin, end, needle, fold);
      const char* got = finder.Find(begin, end);
      if (got != want) {
        FAIL() << PathName(path) << " round " << round << ": text " << testing::PrintToString(text)
               << " [" << from << ", " << (end - text.data()) << ") needle "
               << testing::PrintToString(needle) << (fold ? " folded" : "") << ": got "
               << (got ? got - text.data() : -1) << ", want " << (want ? want - text.data() : -1);
      }
    }
  }
}

// The search that also ends at a stop byte (the list's Ctrl-Z): the first match or the first
// stop byte, whichever comes first, on every path; long texts, so that the vector loops find
// stops and candidates in the same round, in either half of it and in either order.
TEST(SubstringFinder, EveryPathStopsAtTheFirstStopByte) {
  static const char kAlphabet[] = "PKZpkz.A a@`[{\r\n\0\xcd:";
  constexpr char kStop = 0x1a;
  for (SubstringFinder::Path path : SubstringFinder::PathsOnThisMachine()) {
    ForcedFinderPath forced(path);
    std::mt19937 rng(20270103);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 20000; ++round) {
      std::string text;
      const int stop_odds = 1 + pick(400);
      for (int n = pick(400); n > 0; --n) {
        text += pick(stop_odds) == 0 ? kStop : kAlphabet[pick(sizeof kAlphabet - 1)];
      }
      std::string needle;
      for (int n = 1 + pick(4); n > 0; --n) needle += kAlphabet[pick(sizeof kAlphabet - 1)];
      const bool fold = pick(2) == 0;
      const size_t from =
          text.empty() ? 0 : pick(static_cast<int>(std::min<size_t>(text.size(), 40)));
      const char* begin = text.data() + from;
      const char* end = text.data() + text.size();
      const char* stop = std::find(begin, end, kStop);
      const char* want = PlainFind(begin, stop, needle, fold);
      if (want == nullptr && stop != end) want = stop;
      const char* got = SubstringFinder(needle, fold).FindOrByte(begin, end, kStop);
      if (got != want) {
        FAIL() << PathName(path) << " round " << round << ": text " << testing::PrintToString(text)
               << " from " << from << " needle " << testing::PrintToString(needle)
               << (fold ? " folded" : "") << ": got " << (got ? got - text.data() : -1) << ", want "
               << (want ? want - text.data() : -1);
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick
