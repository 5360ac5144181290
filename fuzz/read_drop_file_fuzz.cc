// Reads arbitrary bytes as a drop file. The first byte picks the format and the clock time.
// A DOOR32.SYS is also read for its line by ReadDoor32Line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "caller/read_drop_file.h"
#include "memory_fd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t pick = data[0];
  tarnwick::DoorState st;
  static const char* const kNames[] = {"CALLINFO.BBS", "DOOR.SYS", "/srv/bbs/node1/door32.sys"};
  const int format = pick % 3;
  st.DropFileName = kNames[format];
  tarnwick::LocalTime now;
  now.hour = (pick >> 1) % 24;
  now.minute = (pick * 7) % 60;
  tarnwick::TextInput in(MemoryFd(data + 1, size - 1));
  tarnwick::ReadDropFile(in, now, st);
  const tarnwick::CallerRecord& caller = st.caller();
  if (caller.PortName.size() > 4) std::abort();
  if (caller.PortText != "LOCAL" && caller.PortText != "REMOTE") std::abort();
  if (caller.Parity != 0 && caller.Parity != 2) std::abort();
  if (caller.AnsiEnabled != (caller.GraphicsMode == "COLOR")) std::abort();
  if (format != 0 && caller.AuthUntil.size() != 5) std::abort();
  if (format == 2) {
    if (caller.PageLength != 24) std::abort();
    tarnwick::TextInput again(MemoryFd(data + 1, size - 1));
    tarnwick::ReadDoor32Line(again);
  }
  return 0;
}
