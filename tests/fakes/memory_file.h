#ifndef TARNWICK_TESTS_FAKES_MEMORY_FILE_H_
#define TARNWICK_TESTS_FAKES_MEMORY_FILE_H_

#include <string_view>

namespace tarnwick {

// A descriptor (O_CLOEXEC) of an anonymous in-memory file that holds `bytes`, positioned at its
// start, for feeding readers such as TextInput. The caller owns it. Fails the test (and returns
// -1) when the file cannot be made.
int MemoryFile(std::string_view bytes);

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_FAKES_MEMORY_FILE_H_
