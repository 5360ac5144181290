#ifndef TARNWICK_LINE_CP437_UNICODE_H_
#define TARNWICK_LINE_CP437_UNICODE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

// Code page 437 as a caller's terminal of today reads it: bytes 00h-7Fh are themselves (ASCII
// and the control bytes, which a terminal acts on rather than shows), and each byte 80h-FFh is
// one Unicode character, as glibc's CP437 converter has them (FFh is U+00A0, no-break space).
// This is the caller's character set, not the console's: the sysop's console shows control
// bytes as the PC's graphic glyphs and keeps its own table (screen/screen_model.h).

// The Unicode character of a CP437 byte.
char32_t Cp437ToUnicode(uint8_t byte);

// The CP437 byte of a Unicode character, or -1 when CP437 has no such character.
int UnicodeToCp437(char32_t code_point);

// Appends `code_point` to `out` in UTF-8. REQUIRES: a Unicode scalar value (at most U+10FFFF,
// not a surrogate).
void AppendUtf8(char32_t code_point, std::string& out);

// The UTF-8 form of every CP437 byte: 80h-FFh as their characters, 00h-7Fh unchanged. With
// `clear_with_ansi`, the form feed (0Ch) that clears the screen becomes ESC [H ESC [2J, which
// a terminal of today acts on where it ignores a form feed. Pure, no state: every byte stands
// alone.
class Utf8Encoder {
 public:
  explicit Utf8Encoder(bool clear_with_ansi = false) : clear_with_ansi_(clear_with_ansi) {}
  void SetClearWithAnsi(bool on) { clear_with_ansi_ = on; }
  bool ClearWithAnsi() const { return clear_with_ansi_; }
  // Appends the UTF-8 form of `cp437` to `out`.
  void Encode(std::string_view cp437, std::string& out) const;

 private:
  bool clear_with_ansi_;
};

// A CP437 text from outside (a caller's name from the drop file) as the session log and the
// set-up check write it: each byte as its CP437 character in UTF-8, so that no byte of it is a
// control of any terminal or log reader (the UTF-8 bytes of U+0085 or U+009B come out as two
// printable characters), and each byte below 20h, and 7Fh, as '?'.
std::string Cp437LogText(std::string_view cp437);

// What the form feed becomes for a caller with colour on a UTF-8 terminal: home, erase screen.
inline constexpr char kAnsiClearScreen[] = "\x1b[H\x1b[2J";

}  // namespace tarnwick

#endif  // TARNWICK_LINE_CP437_UNICODE_H_
