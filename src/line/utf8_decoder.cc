#include "line/utf8_decoder.h"

#include "line/cp437_unicode.h"

namespace tarnwick {

void Utf8Decoder::Feed(std::string_view bytes, std::string& out) {
  for (char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    if (needed_ == 0) {
      Start(byte, out);
      continue;
    }
    if (byte < low_ || byte > high_) {
      // The character is cut short: what was read of it is dropped and this byte starts over.
      needed_ = 0;
      Start(byte, out);
      continue;
    }
    code_point_ = (code_point_ << 6) | (byte & 0x3F);
    low_ = 0x80;
    high_ = 0xBF;
    if (--needed_ == 0) {
      const int cp437 = UnicodeToCp437(code_point_);
      if (cp437 >= 0) out.push_back(static_cast<char>(cp437));
    }
  }
}

void Utf8Decoder::Start(uint8_t byte, std::string& out) {
  low_ = 0x80;
  high_ = 0xBF;
  if (byte < 0x80) {
    out.push_back(static_cast<char>(byte));
  } else if (byte >= 0xC2 && byte <= 0xDF) {
    code_point_ = byte & 0x1F;
    needed_ = 1;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    code_point_ = byte & 0x0F;
    needed_ = 2;
    if (byte == 0xE0) low_ = 0xA0;   // shorter forms are overlong
    if (byte == 0xED) high_ = 0x9F;  // D800h-DFFFh are surrogates
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    code_point_ = byte & 0x07;
    needed_ = 3;
    if (byte == 0xF0) low_ = 0x90;
    if (byte == 0xF4) high_ = 0x8F;  // above U+10FFFF
  }
  // Anything else cannot begin a character and is dropped.
}

}  // namespace tarnwick
