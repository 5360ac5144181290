// Arbitrary caller input through the UTF-8 decoder and the key-sequence filter, as a UTF-8
// caller's line reads it, fed in chunks with the short wait passing now and then. Checks, byte
// by byte, that the filter gives only the byte it was fed or a held ESC that this byte shows was
// a key of its own (so no byte of a cursor or function key sequence reaches the door), that the
// wait passing gives at most the held ESC, and that the filter ends idle.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "line/key_sequence_filter.h"
#include "line/utf8_decoder.h"

namespace {

constexpr char kEsc = '\x1b';

void Check(bool ok) {
  if (!ok) abort();
}

void FeedOne(tarnwick::KeySequenceFilter& filter, char b) {
  std::string out;
  filter.Feed(std::string_view(&b, 1), out);
  if (out.size() == 2) {
    Check(out[0] == kEsc && out[1] == b && b != '[' && b != 'O' && b != kEsc);
  } else if (out.size() == 1) {
    Check(out[0] == b || (out[0] == kEsc && b != '[' && b != 'O'));
  } else {
    Check(out.empty());
  }
  if (b == kEsc) Check(filter.Pending());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarnwick::Utf8Decoder decoder;
  tarnwick::KeySequenceFilter filter;
  size_t i = 0;
  while (i < size) {
    // A control byte: the chunk's length and whether the wait passes after it.
    const uint8_t control = data[i++];
    size_t length = control & 0x1F;
    if (length > size - i) length = size - i;
    std::string decoded;
    decoder.Feed(std::string_view(reinterpret_cast<const char*>(data + i), length), decoded);
    i += length;
    for (char b : decoded) FeedOne(filter, b);
    if (control & 0x80) {
      std::string released;
      filter.TimeoutPassed(released);
      Check(!filter.Pending());
      Check(released.empty() || released == "\x1b");
    }
  }
  std::string released;
  filter.TimeoutPassed(released);
  Check(!filter.Pending());
  return 0;
}
