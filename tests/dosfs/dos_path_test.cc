/*
 * Holds SplitDosPath to a table of exact results, then to 20000 random names of up to 16 bytes
 * checked against rules that are true of any input. The table settles what each field means; the
 * random test shows that no byte of a name is lost or counted twice.
 */
#include "dosfs/dos_path.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

TEST(SplitDosPath, TakesDriveRootAndComponents) {
  struct Case {
    std::string name;
    char drive;
    bool from_root;
    std::vector<std::string> components;
    bool trailing_separator;
  };
  // "1:foo" keeps its colon because a drive must be a letter. In "a:b:c" the first colon belongs
  // to the drive and the second stays in the component.
  const Case cases[] = {
      {"C:\\SRV\\BBS\\FILES.BBS", 'C', true, {"SRV", "BBS", "FILES.BBS"}, false},
      {"c:files.bbs", 'C', false, {"files.bbs"}, false},
      {"lists/a.txt", 0, false, {"lists", "a.txt"}, false},
      {"\\x\\\\y//z\\", 0, true, {"x", "y", "z"}, true},
      {"C:", 'C', false, {}, false},
      {"C:\\", 'C', true, {}, true},
      {"", 0, false, {}, false},
      {"1:foo", 0, false, {"1:foo"}, false},
      {"a:b:c", 'A', false, {"b:c"}, false},
      {"..\\.\\X", 0, false, {"..", ".", "X"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DosPath path = SplitDosPath(c.name);
    EXPECT_EQ(path.drive, c.drive);
    EXPECT_EQ(path.from_root, c.from_root);
    EXPECT_EQ(path.components, c.components);
    EXPECT_EQ(path.trailing_separator, c.trailing_separator);
  }
}

// Any bytes at all: the parts always add up to the name and no component is empty or holds a
// separator.
TEST(SplitDosPath, AcceptsEveryByteString) {
  std::mt19937 random(7);
  // The length of 10 is given because the zero byte would otherwise end the string before 0xFF.
  const std::string bytes = std::string("\\/:.aZ*?\0\xFF", 10);
  for (int round = 0; round < 20000; ++round) {
    std::string name;
    const int length = std::uniform_int_distribution<int>(0, 16)(random);
    for (int i = 0; i < length; ++i) {
      name += bytes[std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(random)];
    }
    const DosPath path = SplitDosPath(name);
    // A drive accounts for two characters, its letter and its colon: "C:\SRV" is 2 + 3 characters
    // and 1 separator, 6 in all.
    size_t characters = path.drive != 0 ? 2 : 0;
    for (const std::string& component : path.components) {
      ASSERT_FALSE(component.empty());
      ASSERT_EQ(component.find_first_of("\\/"), std::string::npos);
      characters += component.size();
    }
    size_t separators = 0;
    for (char c : name) separators += (c == '\\' || c == '/');
    ASSERT_EQ(characters + separators, name.size());
    ASSERT_TRUE(path.drive == 0 || (path.drive >= 'A' && path.drive <= 'Z'));
  }
}

}  // namespace
}  // namespace tarnwick
