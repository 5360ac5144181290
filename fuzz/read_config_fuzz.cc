// Reads arbitrary bytes as the configuration file and checks the board table stays sound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "config/read_config.h"
#include "memory_fd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarnwick::DoorState st;
  tarnwick::TextInput in(MemoryFd(data, size));
  tarnwick::ReadConfig(in, st);
  if (st.BoardCount < 0 || st.BoardCount > tarnwick::kMaxBoards) std::abort();
  for (int b = 1; b <= st.BoardCount; ++b) {
    if (st.Boards[b].BoardName.size() != 40) std::abort();
  }
  if (!st.ListPath.empty() && st.ListPath.back() != '\\') std::abort();
  if (st.CtsMode < 0 || st.CtsMode > 2) std::abort();
  return 0;
}
