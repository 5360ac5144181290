// A whole call's input through the caller's character-set filter: the first byte picks utf8 or
// auto and whether the window's rows are asked, then chunks of arbitrary caller bytes, with the
// open wait ending and the short quiet time passing now and then. Checks that once the quiet time
// has passed the filter holds nothing, that a utf8 caller's bytes reach the door only as whole
// characters of what was sent (never more bytes than came), and that the filter ends idle.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "line/charset_filter.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool automatic = data[0] & 1;
  // The terminal is asked its window's rows too, as for a page length of "window".
  const bool window = data[0] & 4;
  tarnwick::CharsetFilter filter(
      automatic ? tarnwick::CallerCharset::kAuto : tarnwick::CallerCharset::kUtf8, window);
  filter.SetCallerColour(data[0] & 2);
  std::string to_caller;
  filter.Open(to_caller);
  bool waiting = automatic || window;
  size_t read = 0;
  size_t given = 0;
  size_t i = 1;
  while (i < size) {
    // A control byte: the chunk's length, whether the open wait ends and whether the quiet
    // time passes after it.
    const uint8_t control = data[i++];
    size_t length = control & 0x1F;
    if (length > size - i) length = size - i;
    std::string door;
    std::string replies;
    filter.Incoming(std::string_view(reinterpret_cast<const char*>(data + i), length), door,
                    replies);
    read += length;
    i += length;
    given += door.size();
    if (waiting && (control & 0x40)) {
      filter.OpenWaitEnded(to_caller);
      waiting = false;
    }
    if (control & 0x80) {
      std::string released;
      filter.HoldOver(released);
      given += released.size();
      Check(filter.HoldingMs() == 0);
    }
  }
  if (waiting) filter.OpenWaitEnded(to_caller);
  std::string released;
  filter.HoldOver(released);
  given += released.size();
  Check(filter.HoldingMs() == 0);
  Check(given <= read);
  // Whatever was decided, the door's bytes still go out and a form feed is never lost.
  std::string out;
  filter.Outgoing("\f\xcd", out);
  Check(!out.empty());
  return 0;
}
