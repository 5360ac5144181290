#include "dosfs/dos_wildcard.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dosfs/ascii_case.h"

namespace tarnwick {
namespace {

TEST(DosWildcardMatch, FollowsDosRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool want;
  };
  const Case cases[] = {
      // Every name, with or without an extension, "." and "..".
      {"*.*", "LIST.TXT", true},
      {"*.*", "README", true},
      {"*.*", ".", true},
      {"*.*", "..", true},
      // No '.' in the pattern: an empty extension field.
      {"*", "README", true},
      {"*", "LIST.TXT", false},
      {"*.", "README", true},
      {"*.", "A.B", false},
      // Case of a-z only.
      {"list.txt", "LIST.TXT", true},
      {"LIST.TXT", "List.Txt", true},
      {"[.TXT", "{.TXT", false},
      {"@", "`", false},
      {"\xE9.TXT", "\xC9.TXT", false},
      {"\x82.TXT", "\x82.txt", true},
      // '?' is one character, or none once the name's field has ended.
      {"L?ST.TXT", "LIST.TXT", true},
      {"LIST????.TXT", "LIST.TXT", true},
      {"LIST.T??", "LIST.T", true},
      {"???", "AB", true},
      {"???", "ABCD", false},
      {"LI?T", "LIT", false},
      {"?.TXT", ".TXT", true},
      // '*' fills the rest of its field; what follows it in the field is ignored.
      {"A*B.TXT", "AXYZ.TXT", true},
      {"A*B.TXT", "A.TXT", true},
      {"A*B.TXT", "A.DOC", false},
      {"*.T*", "X.TXT", true},
      {"*.T*", "X.DOC", false},
      // Fields must match in full.
      {"*.TX", "A.TXT", false},
      {"*.TXT", "A.TX", false},
      {"FILES.BBS", "FILES.BB", false},
      {"FILES", "FILESX", false},
      // "." and ".." are names without an extension.
      {".", ".", true},
      {"..", "..", true},
      {".", "..", false},
      {"..", ".", false},
      {"*.", "..", true},
      // Host names that are no DOS names: nothing is cut to 8 and 3 characters.
      {"*.TXT", "a long file name.txt", true},
      {"*.GZ", "archive.tar.gz", true},
      {"ARCHIVE.TAR.*", "archive.tar.gz", true},
      {"ARCHIVE.*", "archive.tar.gz", false},
      {"VERYLONGNAME.TEXT", "verylongname.text", true},
      {"VERYLONGNAM.TEXT", "verylongname.text", false},
      {"VERYLONG.TEX", "verylongname.text", false},
      {"*.*", ".bashrc", true},
      {"*", ".bashrc", false},
      {".BASHRC", ".bashrc", true},
      {"FOO", "foo.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    EXPECT_EQ(DosWildcardMatch(c.pattern, c.name), c.want);
  }
}

// Random names from a small alphabet that is rich in dots and letters of both cases.
TEST(DosWildcardMatch, EveryNameMatchesItselfAndStarDotStar) {
  std::mt19937 random(20240601);
  const std::string alphabet = "aAbB.~_ \x82";
  for (int round = 0; round < 5000; ++round) {
    std::string name;
    const int length = std::uniform_int_distribution<int>(1, 14)(random);
    for (int i = 0; i < length; ++i) {
      name += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(random)];
    }
    std::string upper = name;
    for (char& c : upper) c = AsciiUpper(c);
    SCOPED_TRACE(name);
    ASSERT_TRUE(DosWildcardMatch(name, name));
    ASSERT_TRUE(DosWildcardMatch(upper, name));
    ASSERT_TRUE(DosWildcardMatch("*.*", name));
    ASSERT_EQ(DosWildcardMatch("*", name), name == ".." || name.find('.') == std::string::npos ||
                                               name.rfind('.') == name.size() - 1);
  }
}

TEST(DosNamesEqual, IgnoresOnlyTheCaseOfLetters) {
  EXPECT_TRUE(DosNamesEqual("Files.Bbs", "FILES.BBS"));
  EXPECT_FALSE(DosNamesEqual("[", "{"));
  EXPECT_FALSE(DosNamesEqual("FILES.BBS", "FILES.BB"));
  EXPECT_TRUE(HasDosWildcards("A?.TXT"));
  EXPECT_TRUE(HasDosWildcards("*"));
  EXPECT_FALSE(HasDosWildcards("LIST.TXT"));
}

}  // namespace
}  // namespace tarnwick
