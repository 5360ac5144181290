#ifndef TARNWICK_SCREEN_KEY_DECODER_H_
#define TARNWICK_SCREEN_KEY_DECODER_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick {

// PC scan codes of the keys that have no character.
constexpr char kScanF1 = 59;  // F1-F10 are 59-68
constexpr char kScanHome = 71;
constexpr char kScanUp = 72;
constexpr char kScanPgUp = 73;
constexpr char kScanLeft = 75;
constexpr char kScanRight = 77;
constexpr char kScanEnd = 79;
constexpr char kScanDown = 80;
constexpr char kScanPgDn = 81;
constexpr char kScanIns = 82;
constexpr char kScanDel = 83;
constexpr char kScanShiftTab = 15;
constexpr char kScanAltH = 35;
constexpr char kScanAltC = 46;
constexpr char kScanF11 = static_cast<char>(133);
constexpr char kScanF12 = static_cast<char>(134);

// Turns the bytes a terminal sends for keys into the keys of the PC keyboard. Every byte is a
// key of its own (CR 13, BS 8, DEL 127, ESC 27, bytes above 127 too), except the sequences
// that xterm, VT220-style terminals and the Linux console send for cursor, editing and
// function keys, which become the PC's two-byte form: a 0 byte, then the scan code. Shift,
// Ctrl and Alt forms (ESC [ 1 ; 5 A) give the plain key. A complete sequence that names no
// key (a keypad 5, a report the terminal sent unasked) is dropped. ESC h and ESC c, which a
// terminal sends for Alt-H and Alt-C (the sysop's hang-up and chat keys), are those keys in
// the PC's form, in either case.
//
// An ESC followed by a byte that cannot continue a sequence is the key ESC, and so is one
// still waiting for more bytes when the caller says the short wait passed; the bytes that
// came with it are then keys as they are. Pure: no I/O, no clock.
class KeyDecoder {
 public:
  // Appends bytes read from the terminal.
  void Feed(std::string_view bytes);
  // The next key, or "" when no complete key is buffered.
  std::string Next();
  // True while the next key waits on an ESC that may still begin a sequence.
  bool Pending() const;
  // True when bytes wait that Next() will turn into a key without more input.
  bool KeyReady() const;
  // The short wait passed without more input: an ESC waiting at the front is the key ESC.
  // Only the bytes buffered now are affected; bytes fed later are decoded as usual.
  void TimeoutPassed();
  // How many complete sequences named no key and were dropped.
  size_t Dropped() const { return dropped_; }

 private:
  struct Decoded {
    std::string key;       // "" when no key is complete
    size_t used = 0;       // bytes the key and the dropped sequences before it take
    size_t drops = 0;      // sequences dropped on the way
    bool pending = false;  // stopped at an ESC that may still begin a sequence
  };
  // What Next() would give, without consuming anything.
  Decoded Decode() const;
  std::string_view Buffered() const { return std::string_view(buffer_).substr(start_); }
  void Consume(size_t count);

  std::string buffer_;
  size_t start_ = 0;      // bytes before this are consumed
  size_t timed_out_ = 0;  // the first bytes buffered when the wait passed
  size_t dropped_ = 0;
};

}  // namespace tarnwick

#endif  // TARNWICK_SCREEN_KEY_DECODER_H_
