// `cmake --install` of the build puts the program and the manual page under a prefix, and
// the page renders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "e2e/child_process.h"
#include "e2e/door_process.h"

namespace tarnwick {
namespace {

std::string BuildDir() {
  std::string bin = TARNWICK_BIN;
  return bin.substr(0, bin.rfind('/'));
}

std::string SearchPath() {
  const char* path = getenv("PATH");
  return path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
}

TEST(Install, PutsTheProgramAndAManualPageThatRendersUnderThePrefix) {
  TempDir prefix;
  std::string output;
  int status = RunCommand({"cmake", "--install", BuildDir(), "--prefix", prefix.path()},
                          {"PATH=" + SearchPath(), "HOME=/tmp"}, BuildDir(), output, 120);
  ASSERT_EQ(status, 0) << output;
  EXPECT_EQ(access(prefix.Host("bin/tarnwick").c_str(), X_OK), 0) << output;
  std::string page = prefix.Host("share/man/man1/tarnwick.1");
  std::string source = ReadFile(std::string(TARNWICK_SOURCE_DIR) + "/docs/tarnwick.1");
  ASSERT_FALSE(source.empty());
  EXPECT_TRUE(ReadFile(page) == source) << "installed page differs from docs/tarnwick.1";

  if (FindInPath("man", SearchPath()).empty()) GTEST_SKIP() << "man is not installed";
  std::string rendered;
  status = RunCommand({"man", "--warnings", "-E", "UTF-8", "-l", page},
                      {"PATH=" + SearchPath(), "HOME=/tmp", "MANWIDTH=80", "MANPAGER=cat",
                       "PAGER=cat"},
                      prefix.path(), rendered, 60);
  ASSERT_EQ(status, 0) << rendered;
  // Standard error is in `rendered` too: troff's complaints would show there.
  EXPECT_EQ(rendered.find("warning"), std::string::npos) << rendered;
  for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "CONFIGURATION", "DROP FILES",
                              "ENVIRONMENT", "EXIT STATUS", "FILES", "DIAGNOSTICS",
                              "SEE ALSO"}) {
    EXPECT_NE(rendered.find(std::string("\n") + heading + "\n"), std::string::npos) << heading;
  }
  EXPECT_NE(rendered.find("tarnwick - bulletin-board door"), std::string::npos) << rendered;
}

}  // namespace
}  // namespace tarnwick
