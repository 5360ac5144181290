#ifndef TARNWICK_DOSFS_ASCII_CASE_H_
#define TARNWICK_DOSFS_ASCII_CASE_H_

#include <string>
#include <string_view>

namespace tarnwick {

// Upper case as the door knows it: only the letters a-z change, to A-Z; every other byte,
// those of 80h and above (the PC character set's own letters) included, stays. DOS names,
// configuration keys, queries and key answers all follow this one rule.
constexpr char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
}

// True for the letters a-z and A-Z only: the bytes whose case the door ever changes or ignores.
constexpr bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// `text` with every byte passed through AsciiUpper.
inline std::string AsciiUpperText(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

}  // namespace tarnwick

#endif  // TARNWICK_DOSFS_ASCII_CASE_H_
