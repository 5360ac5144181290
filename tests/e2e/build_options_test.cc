// Configuring the project on a machine without the test packages: the door still builds, and
// the note says what is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "fakes/temp_dir.h"

namespace tarnwick {
namespace {

std::vector<std::string> Environment() {
  const char* path = getenv("PATH");
  return {std::string("PATH=") + (path && *path ? path : "/usr/local/bin:/usr/bin:/bin"),
          "HOME=/tmp"};
}

TEST(BuildOptions, MissingTestPackagesLeaveTheDoorToBuildWithANote) {
  struct Case {
    const char* name;
    const char* option;  // makes CMake act as if a package were missing
    const char* note;    // in the configure output; "" for none
    bool unit_tests;
    bool e2e_tests;
  };
  const Case cases[] = {
      {"no GoogleTest", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", "libgtest-dev", false, false},
      {"no pkg-config for libvterm", "-DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON", "libvterm-dev",
       true, false},
      {"tests turned off", "-DTARNWICK_TESTS=OFF", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir build;
    std::string output;
    ASSERT_EQ(RunCommand({"cmake", "-S", TARNWICK_SOURCE_DIR, "-B", build.path(), c.option},
                         Environment(), build.path(), output, 120),
              0)
        << output;
    if (*c.note) {
      EXPECT_NE(output.find(c.note), std::string::npos) << output;
    } else {
      EXPECT_EQ(output.find("CMake Warning"), std::string::npos) << output;
    }
    std::string targets;
    ASSERT_EQ(RunCommand({"cmake", "--build", build.path(), "--target", "help"}, Environment(),
                         build.path(), targets, 60),
              0)
        << targets;
    EXPECT_NE(targets.find("... tarnwick\n"), std::string::npos) << targets;
    EXPECT_EQ(targets.find("... tarnwick_tests\n") != std::string::npos, c.unit_tests) << targets;
    EXPECT_EQ(targets.find("... tarnwick_e2e_tests\n") != std::string::npos, c.e2e_tests)
        << targets;
  }
}

}  // namespace
}  // namespace tarnwick
