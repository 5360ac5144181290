// The test commands the developer's documents show name tests that exist: a command whose
// filter matches nothing runs nothing and passes, so a re-recording or a quick loop that a
// rename broke would look like success.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "e2e/child_process.h"

namespace tarnwick {
namespace {

const std::string kSourceDir = TARNWICK_SOURCE_DIR;

std::string BuildDir() {
  const std::string bin = TARNWICK_BIN;
  return bin.substr(0, bin.rfind('/'));
}

// The number of tests in a --gtest_list_tests listing: each is a line indented by two blanks
// under its suite's line.
int ListedTests(const std::string& listing) {
  std::istringstream lines(listing);
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ') ++count;
  }
  return count;
}

TEST(DocumentedTestCommands, EveryFilterMatchesATest) {
  // `build/tarnwick_e2e_tests --gtest_filter='PATTERN'`, with anything between the two.
  const std::regex command(R"(build/(tarnwick_[a-z0-9_]+)[^\n]*?--gtest_filter='([^']*)')");
  int commands = 0;
  for (const char* doc : {"docs/hacking.md", "README.md"}) {
    const std::string text = ReadFile(kSourceDir + "/" + doc);
    ASSERT_FALSE(text.empty()) << doc;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), command);
         it != std::sregex_iterator(); ++it) {
      const std::string program = BuildDir() + "/" + (*it)[1].str();
      const std::string filter = (*it)[2].str();
      SCOPED_TRACE(std::string(doc) + ": " + it->str());
      ++commands;
      std::string listing;
      ASSERT_EQ(RunCommand({program, "--gtest_list_tests", "--gtest_filter=" + filter},
                           {"PATH=/usr/bin:/bin"}, BuildDir(), listing),
                0)
          << listing;
      EXPECT_GT(ListedTests(listing), 0) << "the filter " << filter << " matches no test";
    }
  }
  // The re-recording of the caller's bytes is documented so; without it this test would
  // look at nothing.
  EXPECT_GT(commands, 0) << "no documented command found: has its form changed?";
}

}  // namespace
}  // namespace tarnwick
