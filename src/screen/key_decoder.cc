#include "screen/key_decoder.h"

namespace tarnwick {
namespace {

constexpr char kEsc = 27;
// Longer than any key sequence a terminal sends; a longer run is not taken as one.
constexpr size_t kMaxSequence = 32;

enum class Kind { kIncomplete, kNotSequence, kKey, kDrop };

struct Parsed {
  Kind kind;
  size_t length = 0;  // bytes taken by a kKey or kDrop
  char scan = 0;      // the key's scan code, for kKey
};

bool IsParam(char c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediate(char c) { return c >= 0x20 && c <= 0x2F; }
bool IsFinal(char c) { return c >= 0x40 && c <= 0x7E; }

Parsed Key(size_t length, char scan) { return {Kind::kKey, length, scan}; }
Parsed Drop(size_t length) { return {Kind::kDrop, length, 0}; }

// The key of a final letter shared by CSI and SS3 forms (xterm cursor keys, F1-F4), or 0.
char LetterKey(char final) {
  switch (final) {
    case 'A': return kScanUp;
    case 'B': return kScanDown;
    case 'C': return kScanRight;
    case 'D': return kScanLeft;
    case 'H': return kScanHome;
    case 'F': return kScanEnd;
    case 'P': return kScanF1;
    case 'Q': return kScanF1 + 1;
    case 'R': return kScanF1 + 2;
    case 'S': return kScanF1 + 3;
    default: return 0;
  }
}

// The key of a VT220 "CSI n ~" form, or 0.
char TildeKey(int n) {
  switch (n) {
    case 1:
    case 7: return kScanHome;  // 7 and 8: rxvt
    case 2: return kScanIns;
    case 3: return kScanDel;
    case 4:
    case 8: return kScanEnd;
    case 5: return kScanPgUp;
    case 6: return kScanPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return static_cast<char>(kScanF1 + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return static_cast<char>(kScanF1 + 5 + n - 17);
    case 23: return kScanF11;
    case 24: return kScanF12;
    default: return 0;
  }
}

// Maps a complete sequence. `params` are its parameter bytes; the first parameter names the
// key for "~" forms and must be empty or 1 for letter forms (a further parameter is the
// modifier, which is ignored).
Parsed MapSequence(size_t length, std::string_view params, bool has_intermediates, char final,
                   bool csi) {
  if (has_intermediates) return Drop(length);
  int first = -1;  // -1: no first parameter
  for (char c : params) {
    if (c == ';' || c == ':') break;
    if (c < '0' || c > '9') return Drop(length);  // private forms: '<', '=', '>', '?'
    first = (first < 0 ? 0 : first) * 10 + (c - '0');
    if (first > 1000) return Drop(length);
  }
  if (csi && final == '~') {
    char scan = TildeKey(first);
    return scan ? Key(length, scan) : Drop(length);
  }
  if (first > 1) return Drop(length);  // e.g. a cursor position report
  if (csi && final == 'Z') return Key(length, kScanShiftTab);
  char scan = LetterKey(final);
  return scan ? Key(length, scan) : Drop(length);
}

// Parses the bytes at `in`, which start with ESC.
Parsed Parse(std::string_view in) {
  if (in.size() < 2) return {Kind::kIncomplete};
  char intro = in[1];
  if (intro == 'h' || intro == 'H') return Key(2, kScanAltH);
  if (intro == 'c' || intro == 'C') return Key(2, kScanAltC);
  if (intro != '[' && intro != 'O') return {Kind::kNotSequence};
  bool csi = intro == '[';
  size_t i = 2;
  // The Linux console sends F1-F5 as ESC [ [ A to ESC [ [ E.
  if (csi && in.size() > 2 && in[2] == '[') {
    if (in.size() < 4) return {Kind::kIncomplete};
    char c = in[3];
    if (c >= 'A' && c <= 'E') return Key(4, static_cast<char>(kScanF1 + (c - 'A')));
    return IsFinal(c) ? Drop(4) : Parsed{Kind::kNotSequence};
  }
  while (i < in.size() && IsParam(in[i])) ++i;
  size_t params_end = i;
  while (i < in.size() && IsIntermediate(in[i])) ++i;
  if (i >= kMaxSequence) return {Kind::kNotSequence};
  if (i == in.size()) return {Kind::kIncomplete};
  if (!IsFinal(in[i])) return {Kind::kNotSequence};
  return MapSequence(i + 1, in.substr(2, params_end - 2), i > params_end, in[i], csi);
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes) {
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > 4096) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

KeyDecoder::Decoded KeyDecoder::Decode() const {
  Decoded out;
  std::string_view in = Buffered();
  size_t timed_out = timed_out_;
  auto take = [&](size_t count) {
    in.remove_prefix(count);
    out.used += count;
    timed_out = timed_out > count ? timed_out - count : 0;
  };
  while (!in.empty()) {
    if (in[0] != kEsc) {
      out.key.assign(1, in[0]);
      take(1);
      return out;
    }
    Parsed parsed = Parse(timed_out > 0 ? in.substr(0, timed_out) : in);
    switch (parsed.kind) {
      case Kind::kIncomplete:
        if (timed_out == 0) {
          out.pending = true;
          return out;
        }
        [[fallthrough]];
      case Kind::kNotSequence:
        out.key.assign(1, kEsc);
        take(1);
        return out;
      case Kind::kKey:
        out.key = std::string{'\0', parsed.scan};
        take(parsed.length);
        return out;
      case Kind::kDrop:
        take(parsed.length);
        ++out.drops;
        break;
    }
  }
  return out;
}

std::string KeyDecoder::Next() {
  Decoded decoded = Decode();
  Consume(decoded.used);
  dropped_ += decoded.drops;
  return decoded.key;
}

bool KeyDecoder::Pending() const { return Decode().pending; }

bool KeyDecoder::KeyReady() const { return !Decode().key.empty(); }

void KeyDecoder::TimeoutPassed() { timed_out_ = Buffered().size(); }

void KeyDecoder::Consume(size_t count) {
  start_ += count;
  timed_out_ = timed_out_ > count ? timed_out_ - count : 0;
}

}  // namespace tarnwick
