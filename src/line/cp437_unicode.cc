#include "line/cp437_unicode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tarnwick {
namespace {

// Bytes 80h-FFh, eight to a row.
constexpr std::array<char16_t, 128> kHighBytes = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88h
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98h
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8h
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8h
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8h
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8h
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8h
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8h
};

// The high bytes' characters sorted, each with its byte, for the way back.
using ReverseTable = std::array<std::pair<char16_t, uint8_t>, 128>;

const ReverseTable& Reverse() {
  static const ReverseTable table = [] {
    ReverseTable t{};
    for (size_t i = 0; i < kHighBytes.size(); ++i) {
      t[i] = {kHighBytes[i], static_cast<uint8_t>(0x80 + i)};
    }
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

// Each high byte's UTF-8 form: its length (2 or 3) and bytes, built once from kHighBytes.
struct Utf8Form {
  uint8_t size;
  char bytes[3];
};

const std::array<Utf8Form, 128>& HighForms() {
  static const std::array<Utf8Form, 128> forms = [] {
    std::array<Utf8Form, 128> f{};
    for (size_t i = 0; i < kHighBytes.size(); ++i) {
      std::string utf8;
      AppendUtf8(kHighBytes[i], utf8);
      f[i].size = static_cast<uint8_t>(utf8.size());
      std::copy(utf8.begin(), utf8.end(), f[i].bytes);
    }
    return f;
  }();
  return forms;
}

constexpr char kFormFeed = '\f';

}  // namespace

char32_t Cp437ToUnicode(uint8_t byte) {
  return byte < 0x80 ? byte : static_cast<char32_t>(kHighBytes[byte - 0x80]);
}

int UnicodeToCp437(char32_t code_point) {
  if (code_point < 0x80) return static_cast<int>(code_point);
  if (code_point > 0xFFFF) return -1;
  const ReverseTable& table = Reverse();
  const auto key = static_cast<char16_t>(code_point);
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const auto& entry, char16_t c) { return entry.first < c; });
  if (it == table.end() || it->first != key) return -1;
  return it->second;
}

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

namespace {

// The place of the first byte at or after `from` that does not go out as it is: one of 80h and
// above, or a form feed when `form_feed` is set; `text.size()` when there is none. Eight bytes
// are looked at a time, since a listing is mostly ASCII.
size_t NextChangedByte(std::string_view text, size_t from, bool form_feed) {
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  const char* bytes = text.data();
  size_t i = from;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    uint64_t found = word & kHighBits;
    if (form_feed) {
      const uint64_t x = word ^ (kOnes * kFormFeed);  // a form feed becomes a zero byte
      found |= (x - kOnes) & ~x & kHighBits;
    }
    if (found != 0) break;  // the byte itself is found below
  }
  for (; i < text.size(); ++i) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    if (byte >= 0x80 || (form_feed && byte == kFormFeed)) return i;
  }
  return text.size();
}

}  // namespace

void Utf8Encoder::Encode(std::string_view cp437, std::string& out) const {
  const std::array<Utf8Form, 128>& forms = HighForms();
  // Runs of bytes that stay as they are go out in one append.
  size_t run = 0;
  for (size_t i = NextChangedByte(cp437, 0, clear_with_ansi_); i < cp437.size();
       i = NextChangedByte(cp437, run, clear_with_ansi_)) {
    out.append(cp437.data() + run, i - run);
    run = i + 1;
    const auto byte = static_cast<uint8_t>(cp437[i]);
    if (byte >= 0x80) {
      const Utf8Form& form = forms[byte - 0x80];
      out.append(form.bytes, form.size);
    } else {
      out.append(kAnsiClearScreen);
    }
  }
  out.append(cp437.data() + run, cp437.size() - run);
}

std::string Cp437LogText(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (const char c : cp437) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += '?';
    } else {
      AppendUtf8(Cp437ToUnicode(byte), out);
    }
  }
  return out;
}

}  // namespace tarnwick
