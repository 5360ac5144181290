#ifndef TARNWICK_LINE_UTF8_DECODER_H_
#define TARNWICK_LINE_UTF8_DECODER_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

// Turns what a caller on a UTF-8 terminal types into the CP437 bytes of those characters
// (line/cp437_unicode.h): ASCII stays as it is, é becomes 82h, and a character CP437 lacks
// gives nothing. The state carries over from one call to the next, so a character split across
// reads still decodes.
//
// Malformed input never stalls the decoder and never reaches the door: a byte that cannot begin
// a character (a stray continuation byte, C0h, C1h, F5h-FFh) is dropped on its own, and a
// character cut short by a byte that cannot continue it is dropped up to that byte, which then
// starts afresh. Overlong forms, surrogates and values above U+10FFFF are malformed too (the
// well-formed sequences of the Unicode standard, table 3-7). Pure: no I/O, no clock.
class Utf8Decoder {
 public:
  // Decodes `bytes`, appending the CP437 bytes to `out`.
  void Feed(std::string_view bytes, std::string& out);
  // True when no character is half-read.
  bool Idle() const { return needed_ == 0; }
  // Drops a half-read character (its end is not coming: the line went quiet, or it closed).
  void DropPartial() { needed_ = 0; }

 private:
  void Start(uint8_t byte, std::string& out);

  char32_t code_point_ = 0;
  uint8_t needed_ = 0;  // continuation bytes still to come
  uint8_t low_ = 0x80;  // the range the next continuation byte must lie in
  uint8_t high_ = 0xBF;
};

}  // namespace tarnwick

#endif  // TARNWICK_LINE_UTF8_DECODER_H_
