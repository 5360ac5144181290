#ifndef TARNWICK_TESTS_E2E_INSTALL_BUILD_H_
#define TARNWICK_TESTS_E2E_INSTALL_BUILD_H_

#include <string>

namespace tarnwick {

// The build tree of the door under test.
std::string BuildDir();

// `cmake --install` of the build tree under `prefix`, as the guide's first step runs it.
// Returns cmake's exit status; `output` gets what it printed.
int InstallBuild(const std::string& prefix, std::string& output);

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_E2E_INSTALL_BUILD_H_
