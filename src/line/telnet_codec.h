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
inline constexpr uint8_t kTelnetOptionBinary = 0;
inline constexpr uint8_t kTelnetOptionEcho = 1;
inline constexpr uint8_t kTelnetOptionSga = 3;
inline constexpr uint8_t kTelnetOptionNaws = 31;

// Who negotiates: the door as the telnet server itself (socat, inetd, systemd hand it the
// client's socket), which offers what it wants at the start; or the door behind a board that
// has negotiated with the client already, which only answers.
enum class TelnetRole : uint8_t { kServer, kAnswerOnly };

// The telnet side of a line: turns what the caller's client sends into the caller's bytes and
// the answers the door owes, and what the door sends into bytes for the line. Pure: no I/O; the
// state carries over from one call to the next, so a command split across reads is understood.
//
// Options. The door does ECHO (it echoes what the caller types, the client does not),
// SUPPRESS-GO-AHEAD (character mode) and TRANSMIT-BINARY itself, and lets the client do
// SUPPRESS-GO-AHEAD, TRANSMIT-BINARY (a client not in binary mode strips the eighth bit of what
// its user types) and NAWS (the window size). Every other option is refused: DONT to a WILL,
// WONT to a DO. As the server, Start() offers WILL ECHO, WILL SUPPRESS-GO-AHEAD, WILL
// TRANSMIT-BINARY, DO TRANSMIT-BINARY and DO NAWS; answering only, it offers nothing.
// Negotiation follows RFC 1143, which keeps two ends from looping: each side of each option is
// off, on, or asked for by the door; an answer to the door's own request is not answered; a
// request for the state an option is already in is not answered; an option that is on and is
// turned off by the client is acknowledged once.
//
// Received bytes: option negotiation, subnegotiation (IAC SB ... IAC SE, of any option) and the
// two-byte commands (NOP, GA, AYT, ...) never reach the data. IAC IAC is the data byte FFh. CR
// NUL and CR LF are one CR; the CR is given at once, and a NUL or LF that comes in the next call
// is still dropped. Inside a subnegotiation IAC IAC is a parameter byte; an IAC followed by
// anything but IAC or SE ends the subnegotiation and is read as a command. A NAWS
// subnegotiation (width and height, two bytes each) gives the caller's window size.
class TelnetCodec : public LineFilter {
 public:
  explicit TelnetCodec(TelnetRole role = TelnetRole::kServer) : role_(role) {}

  // The filter's side: the offer at the open, FFh doubled going out, commands taken coming in.
  void Open(std::string& to_caller) override { to_caller += Start(); }
  void Outgoing(std::string_view text, std::string& out) override { Encode(text, out); }
  void Incoming(std::string_view bytes, std::string& data, std::string& replies) override {
    Receive(bytes, data, replies);
  }
  bool ReadsCommands() const override { return true; }
  void AddFacts(LineFacts& facts) const override;

  // The server's opening offer (see above), once; empty when answering only. Marks each option
  // offered as asked for.
  std::string Start();

  // Decodes bytes received from the caller. Appends the data bytes to `data` and the answers
  // the door owes the client to `replies` (to be sent as they are, not through Encode).
  void Receive(std::string_view bytes, std::string& data, std::string& replies);

  // Appends `text` to `out` as the line carries it: each FFh doubled.
  static void Encode(std::string_view text, std::string& out);

  // True when the door's own option is on, and when the client's option is on.
  bool LocalOptionOn(uint8_t option) const { return local_[option] == OptionState::kYes; }
  bool RemoteOptionOn(uint8_t option) const { return remote_[option] == OptionState::kYes; }
  // True while the client has not answered every one of the door's offers.
  bool OffersPending() const {
    for (size_t option = 0; option < local_.size(); ++option) {
      if (local_[option] == OptionState::kWantYes || remote_[option] == OptionState::kWantYes) {
        return true;
      }
    }
    return false;
  }
  // The window size the client last reported (0 x 0 before a report).
  int window_columns() const { return columns_; }
  int window_rows() const { return rows_; }

 private:
  enum class OptionState : uint8_t { kNo, kYes, kWantYes };
  enum class ParseState : uint8_t { kData, kIac, kOption, kSubOption, kSub, kSubIac };
  // The longest subnegotiation kept; NAWS needs 4 bytes, and longer ones are not used.
  static constexpr size_t kSubLimit = 16;

  void Command(uint8_t command);
  void Negotiate(uint8_t verb, uint8_t option, std::string& replies);
  void EndSubnegotiation();

  TelnetRole role_;
  bool started_ = false;
  ParseState state_ = ParseState::kData;
  uint8_t verb_ = 0;       // WILL/WONT/DO/DONT waiting for its option byte
  bool after_cr_ = false;  // the last data byte was a CR: a NUL or LF next is dropped
  std::array<OptionState, 256> local_{};   // the door's side of each option
  std::array<OptionState, 256> remote_{};  // the client's side
  uint8_t sub_option_ = 0;
  std::string sub_;  // the parameters of the subnegotiation being read, IAC IAC undone
  int columns_ = 0;
  int rows_ = 0;
  uint32_t window_changes_ = 0;
};

}  // namespace tarnwick

#endif  // TARNWICK_LINE_TELNET_CODEC_H_
