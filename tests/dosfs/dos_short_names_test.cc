/*
 * Checks the short names that DosNamesFor gives to the host names of one directory. The result has
 * one name per input at the same index, so the tests compare by position. Fixed lists settle how
 * an alias is built and how clashing ones are numbered; random directories then check length,
 * validity and uniqueness.
 */
#include "dosfs/dos_short_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dosfs/ascii_case.h"

namespace tarnwick {
namespace {

TEST(DosNamesFor, KeepsReportableNamesAndAliasesTheRest) {
  struct Case {
    std::string host_name;
    std::string want;
  };
  // An alias takes up to six characters of the stem before "~1" and up to three of the extension
  // after the last dot, in upper case. Spaces and leading dots are dropped and bytes such as '?'
  // become '_', so a two-byte UTF-8 letter gives "__". "verylongname" has 12 characters and stays
  // whole.
  const Case cases[] = {
      {"LIST.TXT", "LIST.TXT"},
      {"list.txt", "list.txt"},
      {".bashrc", ".bashrc"},
      {"a.b.c", "a.b.c"},
      {"verylongname", "verylongname"},
      {"longfilename.txt", "LONGFI~1.TXT"},
      {"my file.txt", "MYFILE~1.TXT"},
      {"a name with spaces", "ANAMEW~1"},
      {".verylonghiddenname", "VERYLO~1"},
      {"archive.tar.gz.part", "ARCHIV~1.PAR"},
      {"\xC3\xBCmlaut-name.text", "__MLAU~1.TEX"},
      {"what?.txt", "WHAT_~1.TXT"},
      {"back\\slash", "BACK_S~1"},
      {" lead", "LEAD~1"},
      {"...", "..."},
      {".............", "_~1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host_name);
    EXPECT_EQ(DosNamesFor({c.host_name}), std::vector<std::string>{c.want});
  }
}

TEST(DosNamesFor, NumbersClashingAliasesInByteOrderAvoidingHostNames) {
  const std::vector<std::string> names = {"longfilename2.txt", "LONGFI~1.TXT", "longfilename.txt",
                                          "longfilename3.txt"};
  // "LONGFI~1.TXT" is taken by a host name, so aliases start at ~2. '.' sorts before '2', so
  // "longfilename.txt" gets ~2 and "longfilename2.txt" gets ~3, although it stands first in the
  // list.
  EXPECT_EQ(DosNamesFor(names), (std::vector<std::string>{"LONGFI~3.TXT", "LONGFI~1.TXT",
                                                          "LONGFI~2.TXT", "LONGFI~4.TXT"}));
  std::vector<std::string> many;
  for (int i = 0; i < 12; ++i) many.push_back("samelongprefix" + std::to_string(100 + i));
  const std::vector<std::string> aliases = DosNamesFor(many);
  EXPECT_EQ(aliases[8], "SAMELO~9");
  // The tenth alias needs two digits, so its stem shrinks from six characters to five and the
  // total stays at eight.
  EXPECT_EQ(aliases[9], "SAMEL~10");
}

// Random directories: every name is short enough, no two are equal ignoring case, and an alias
// never equals a host name, so a lookup of a shown name can never land on another entry.
TEST(DosNamesFor, GivesUniqueShortNames) {
  std::mt19937 random(99);
  const std::string alphabet = "aAbB.  ~1";
  for (int round = 0; round < 300; ++round) {
    std::set<std::string> unique;
    const int count = std::uniform_int_distribution<int>(1, 40)(random);
    while (static_cast<int>(unique.size()) < count) {
      std::string name;
      const int length = std::uniform_int_distribution<int>(1, 16)(random);
      for (int i = 0; i < length; ++i) {
        name += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(random)];
      }
      if (name != "." && name != "..") unique.insert(name);
    }
    std::vector<std::string> names(unique.begin(), unique.end());
    std::shuffle(names.begin(), names.end(), random);
    const std::vector<std::string> dos_names = DosNamesFor(names);
    ASSERT_EQ(dos_names.size(), names.size());
    std::set<std::string> host_upper;
    for (const std::string& name : names) host_upper.insert(AsciiUpperText(name));
    std::set<std::string> alias_upper;
    for (size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i] + " -> " + dos_names[i]);
      ASSERT_LE(dos_names[i].size(), kMaxDosNameLength);
      ASSERT_TRUE(IsReportableHostName(dos_names[i]));
      // Names kept as they are may differ in case alone, as "ab" and "AB" do, so the checks below
      // cover aliases only.
      if (dos_names[i] == names[i]) continue;
      ASSERT_FALSE(IsReportableHostName(names[i]));
      ASSERT_EQ(host_upper.count(AsciiUpperText(dos_names[i])), 0u);
      ASSERT_TRUE(alias_upper.insert(AsciiUpperText(dos_names[i])).second);
    }
  }
}

}  // namespace
}  // namespace tarnwick
