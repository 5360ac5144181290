// Splits arbitrary bytes into lines and checks what every line must satisfy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dosfs/text_input.h"
#include "memory_fd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarnwick::TextInput in(MemoryFd(data, size));
  std::string line;
  size_t consumed = 0;
  while (!in.AtEnd()) {
    if (!in.ReadLine(line)) std::abort();  // AtEnd said a line was left
    if (line.find_first_of(std::string("\r\n\x1a", 3)) != std::string::npos) std::abort();
    consumed += line.size() + 1;
    if (consumed > size + 1) std::abort();  // more text than the input held
  }
  if (in.ReadLine(line) || !line.empty()) std::abort();
  return 0;
}
