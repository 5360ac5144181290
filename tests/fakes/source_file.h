#ifndef TARNWICK_TESTS_FAKES_SOURCE_FILE_H_
#define TARNWICK_TESTS_FAKES_SOURCE_FILE_H_

#include <fstream>
#include <sstream>
#include <string>

namespace tarnwick {

// A file of the source tree (docs/tarnwick.1), whole, or "" when it cannot be read.
inline std::string ReadSourceFile(const std::string& relative) {
  std::ifstream in(std::string(TARNWICK_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_FAKES_SOURCE_FILE_H_
