#ifndef TARNWICK_LINE_TELNET_CODEC_H_
#define TARNWICK_LINE_TELNET_CODEC_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "line/line_filter.h"

namespace tarnwick {

// Telnet command and option bytes the door uses.
inline constexpr uint8_t kTelnetIac = 255;
inline constexpr uint8_t kTelnetDont = 254;
inline constexpr uint8_t kTelnetDo = 253;
inline constexpr uint8_t kTelnetWont = 252;
inline constexpr uint8_t kTelnetWill = 251;
inline constexpr uint8_t kTelnetSb = 250;
inline constexpr uint8_t kTelnetSe = 240;
inline constexpr uint8_t kTelnetOptionEcho = 1;
inline constexpr uint8_t kTelnetOptionSga = 3;
inline constexpr uint8_t kTelnetOptionNaws = 31;

// The telnet side of a line: turns what the caller's client sends into the caller's bytes and
// the answers the door owes, and what the door sends into bytes for the line. Pure: no I/O; the
// state carries over from one call to the next, so a command split across reads is understood.
//
// The door wants exactly two options, both on its own side: ECHO (the door echoes what the
// caller types, the client does not) and SUPPRESS-GO-AHEAD (character mode). Start() offers
// them. Every other request is refused: DONT to a WILL, WONT to a DO. Negotiation follows the
// rules that keep two ends from looping (RFC 1143): a request for the state an option is already
// in is not answered, so a refusal (WONT, DONT) of something that is off is never answered, and
// a refusal of one of the door's own offers just turns it off.
//
// Received bytes: option negotiation, subnegotiation (IAC SB ... IAC SE, of any option, NAWS
// included) and the two-byte commands (NOP, GA, AYT, ...) never reach the data. IAC IAC is the
// data byte FFh. CR NUL and CR LF are one CR; the CR is given at once, and a NUL or LF that
// comes in the next call is still dropped. Inside a subnegotiation IAC IAC is a parameter byte;
// an IAC followed by anything but IAC or SE ends the subnegotiation and is read as a command.
class TelnetCodec : public LineFilter {
 public:
  // The filter's side: the offer at the open, FFh doubled going out, commands taken coming in.
  void Open(std::string& to_caller) override { to_caller += Start(); }
  void Outgoing(std::string_view text, std::string& out) override { Encode(text, out); }
  void Incoming(std::string_view bytes, std::string& data, std::string& replies) override {
    Receive(bytes, data, replies);
  }

  // The door's opening offer: IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD. Marks both as asked.
  std::string Start();

  // Decodes bytes received from the caller. Appends the data bytes to `data` and the answers
  // the door owes the client to `replies` (to be sent as they are, not through Encode).
  void Receive(std::string_view bytes, std::string& data, std::string& replies);

  // Appends `text` to `out` as the line carries it: each FFh doubled.
  static void Encode(std::string_view text, std::string& out);

  // True when the door's own option is on (the client agreed to it).
  bool LocalOptionOn(uint8_t option) const { return local_[option] == OptionState::kYes; }
  // True while the client has not answered every one of the door's offers.
  bool OffersPending() const {
    for (OptionState state : local_) {
      if (state == OptionState::kWantYes) return true;
    }
    return false;
  }

 private:
  enum class OptionState : uint8_t { kNo, kYes, kWantYes };
  enum class ParseState : uint8_t { kData, kIac, kOption, kSubOption, kSub, kSubIac };

  void Command(uint8_t command);
  void Negotiate(uint8_t verb, uint8_t option, std::string& replies);

  ParseState state_ = ParseState::kData;
  uint8_t verb_ = 0;       // WILL/WONT/DO/DONT waiting for its option byte
  bool after_cr_ = false;  // the last data byte was a CR: a NUL or LF next is dropped
  std::array<OptionState, 256> local_{};  // the door's side of each option
};

}  // namespace tarnwick

#endif  // TARNWICK_LINE_TELNET_CODEC_H_
