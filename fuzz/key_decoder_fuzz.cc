// Arbitrary terminal input, fed in chunks with the ESC wait passing now and then. Checks that
// every key has one of the two forms and that KeyReady()/Pending() agree with Next().

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "screen/key_decoder.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

void Drain(tarnwick::KeyDecoder& decoder) {
  for (;;) {
    bool ready = decoder.KeyReady();
    bool pending = decoder.Pending();
    std::string key = decoder.Next();
    Check(ready == !key.empty());
    if (key.empty()) return;
    Check(!pending);
    Check(key.size() == 1 || (key.size() == 2 && key[0] == '\0'));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarnwick::KeyDecoder decoder;
  size_t i = 0;
  while (i < size) {
    // A control byte: the chunk's length and whether the wait passes after it.
    uint8_t control = data[i++];
    size_t length = control & 0x1F;
    if (length > size - i) length = size - i;
    decoder.Feed(std::string_view(reinterpret_cast<const char*>(data + i), length));
    i += length;
    Drain(decoder);
    if (control & 0x80) {
      decoder.TimeoutPassed();
      Check(!decoder.Pending());
      Drain(decoder);
    }
  }
  decoder.TimeoutPassed();
  Drain(decoder);
  Check(!decoder.KeyReady() && !decoder.Pending());
  return 0;
}
