// Arbitrary bytes from a caller's UTF-8 terminal, fed in chunks. Checks that the decoder never
// gives more bytes than it read, that every byte it gives is the CP437 byte of a character that
// was there (the UTF-8 form of what it gave occurs in order in the input), and that once the
// line goes quiet it holds nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "line/cp437_unicode.h"
#include "line/utf8_decoder.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarnwick::Utf8Decoder decoder;
  std::string input;
  std::string out;
  size_t i = 0;
  while (i < size) {
    // A control byte: the chunk's length.
    size_t length = data[i++] & 0x0F;
    if (length > size - i) length = size - i;
    const std::string_view chunk(reinterpret_cast<const char*>(data + i), length);
    input.append(chunk);
    decoder.Feed(chunk, out);
    i += length;
  }
  decoder.DropPartial();
  Check(decoder.Idle());
  Check(out.size() <= input.size());
  // Each byte given is one character of the input, in order, whole.
  size_t at = 0;
  for (char c : out) {
    std::string form;
    tarnwick::AppendUtf8(tarnwick::Cp437ToUnicode(static_cast<uint8_t>(c)), form);
    const size_t found = input.find(form, at);
    Check(found != std::string::npos);
    at = found + form.size();
  }
  // What a UTF-8 terminal sends for the bytes given decodes to them again.
  std::string again;
  std::string encoded;
  tarnwick::Utf8Encoder().Encode(out, encoded);
  tarnwick::Utf8Decoder fresh;
  fresh.Feed(encoded, again);
  Check(again == out && fresh.Idle());
  return 0;
}
