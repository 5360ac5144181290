/*
 * Runs `cmake --install` from the build directory, which is the compiled-in program path up to its
 * last slash, and hands cmake only a PATH and a fixed HOME.
 */
#include "e2e/install_build.h"

#include <cstdlib>
#include <vector>

#include "e2e/child_process.h"

namespace tarnwick {

std::string BuildDir() {
  const std::string bin = TARNWICK_BIN;
  return bin.substr(0, bin.rfind('/'));
}

int InstallBuild(const std::string& prefix, std::string& output) {
  const char* path = getenv("PATH");
  const std::string search = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  return RunCommand({"cmake", "--install", BuildDir(), "--prefix", prefix},
                    {"PATH=" + search, "HOME=/tmp"}, BuildDir(), output, 120);
}

}  // namespace tarnwick
