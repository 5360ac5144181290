// Arbitrary bytes from a telnet client, fed whole and again in chunks the input chooses. Checks
// that the split never changes the data or the answers, that every answer is one three-byte
// negotiation, and that FFh doubled on the way out comes back as it was.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "line/telnet_codec.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tarnwick::TelnetCodec;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The role comes from the first byte, so both are fuzzed.
  const tarnwick::TelnetRole role =
      size > 0 && (data[0] & 1) ? tarnwick::TelnetRole::kAnswerOnly : tarnwick::TelnetRole::kServer;
  TelnetCodec whole(role);
  std::string whole_data, whole_replies;
  whole.Start();
  whole.Receive(input, whole_data, whole_replies);
  Check(whole_data.size() <= size);
  Check(whole_replies.size() % 3 == 0);
  for (size_t i = 0; i < whole_replies.size(); i += 3) {
    auto verb = static_cast<uint8_t>(whole_replies[i + 1]);
    Check(static_cast<uint8_t>(whole_replies[i]) == tarnwick::kTelnetIac);
    Check(verb == tarnwick::kTelnetWill || verb == tarnwick::kTelnetWont ||
          verb == tarnwick::kTelnetDo || verb == tarnwick::kTelnetDont);
  }

  // The same bytes in chunks whose lengths come from the bytes themselves.
  TelnetCodec chunked(role);
  std::string chunked_data, chunked_replies;
  chunked.Start();
  size_t i = 0;
  while (i < size) {
    size_t length = 1 + (data[i] & 0x07);
    if (length > size - i) length = size - i;
    chunked.Receive(input.substr(i, length), chunked_data, chunked_replies);
    i += length;
  }
  Check(chunked_data == whole_data);
  Check(chunked_replies == whole_replies);
  Check(chunked.window_columns() == whole.window_columns());
  Check(chunked.window_rows() == whole.window_rows());

  // Text without CR goes out and comes back unchanged.
  std::string text(input);
  for (char& c : text) {
    if (c == '\r') c = 'r';
  }
  std::string wire;
  TelnetCodec::Encode(text, wire);
  TelnetCodec back;
  std::string back_data, back_replies;
  back.Receive(wire, back_data, back_replies);
  Check(back_data == text);
  Check(back_replies.empty());
  return 0;
}
