/*
 * Decodes and encodes a telnet stream one byte at a time, keeping its place in members between
 * calls. Receive sorts bytes into data and commands; Command notes a verb or opens a
 * subnegotiation, and the bytes that follow lead to Negotiate or EndSubnegotiation. Start and
 * Negotiate share the two option tables: what Start marks as asked for, Negotiate later takes as
 * answered without replying. AddFacts hands on the window size last reported.
 */
#include "line/telnet_codec.h"

namespace tarnwick {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

// What the door agrees to do itself, and to let the client do.
bool LocalWanted(uint8_t option) {
  return option == kTelnetOptionEcho || option == kTelnetOptionSga || option == kTelnetOptionBinary;
}
// ECHO is not in this list, so a client offering to echo gets DONT and the two ends cannot echo
// each other's bytes back and forth.
bool RemoteWanted(uint8_t option) {
  return option == kTelnetOptionSga || option == kTelnetOptionBinary || option == kTelnetOptionNaws;
}

// Writes a whole three-byte command, WILL ECHO being FF FB 01. Its IAC must stay single, which is
// why the result must not pass through Encode.
void Append(std::string& out, uint8_t verb, uint8_t option) {
  out.push_back(static_cast<char>(kTelnetIac));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(option));
}

}  // namespace

std::string TelnetCodec::Start() {
  std::string offer;
  if (role_ != TelnetRole::kServer || started_) return offer;
  started_ = true;
  for (uint8_t option : {kTelnetOptionEcho, kTelnetOptionSga, kTelnetOptionBinary}) {
    // An option the client has already turned on through Negotiate is skipped, as asking again
    // would leave it waiting for an answer the client need not give. A fresh codec offers all
    // five, 15 bytes.
    if (local_[option] != OptionState::kNo) continue;
    local_[option] = OptionState::kWantYes;
    Append(offer, kTelnetWill, option);
  }
  for (uint8_t option : {kTelnetOptionBinary, kTelnetOptionNaws}) {
    if (remote_[option] != OptionState::kNo) continue;
    remote_[option] = OptionState::kWantYes;
    Append(offer, kTelnetDo, option);
  }
  return offer;
}

void TelnetCodec::Receive(std::string_view bytes, std::string& data, std::string& replies) {
  for (char c : bytes) {
    const uint8_t byte = static_cast<uint8_t>(c);
    switch (state_) {
      case ParseState::kData:
        if (byte == kTelnetIac) {
          state_ = ParseState::kIac;
        } else if (after_cr_ && (c == '\0' || c == kLf)) {
          // Clearing the flag limits the drop to one byte: CR LF LF yields CR and LF. Commands
          // leave the flag alone, so an LF is still dropped when a NOP comes between it and its
          // CR.
          after_cr_ = false;
        } else {
          data.push_back(c);
          after_cr_ = c == kCr;
        }
        break;
      case ParseState::kIac:
        // Set before Command runs, because Command may move the state on to kOption or kSubOption;
        // setting it afterwards would undo that.
        state_ = ParseState::kData;
        if (byte == kTelnetIac) {
          data.push_back(c);
          after_cr_ = false;
        } else {
          Command(byte);
        }
        break;
      case ParseState::kOption:
        state_ = ParseState::kData;
        Negotiate(verb_, byte, replies);
        break;
      case ParseState::kSubOption:
        sub_option_ = byte;
        // Clearing at the start discards whatever an unfinished subnegotiation left behind.
        sub_.clear();
        state_ = ParseState::kSub;
        break;
      case ParseState::kSub:
        if (byte == kTelnetIac) {
          state_ = ParseState::kSubIac;
        } else if (sub_.size() < kSubLimit) {
          // Bytes past the limit are dropped but parsing goes on to the closing IAC SE, so an
          // endless subnegotiation cannot grow the buffer. One cut off at 16 bytes then fails the
          // length test in EndSubnegotiation.
          sub_.push_back(c);
        }
        break;
      case ParseState::kSubIac:
        if (byte == kTelnetIac) {
          state_ = ParseState::kSub;  // a parameter byte FFh
          if (sub_.size() < kSubLimit) sub_.push_back(c);
        } else if (byte == kTelnetSe) {
          state_ = ParseState::kData;
          EndSubnegotiation();
        } else {
          // A subnegotiation the client never closed: end it here, unused, and take the command.
          state_ = ParseState::kData;
          Command(byte);
        }
        break;
    }
  }
}

void TelnetCodec::EndSubnegotiation() {
  if (sub_option_ != kTelnetOptionNaws || sub_.size() != 4) return;
  // The cast through uint8_t keeps bytes above 127 from turning negative. Parameters 0, 132, 0, 43
  // give 132 columns and 43 rows; a width of 1, 4 gives 260.
  auto at = [this](size_t i) { return static_cast<int>(static_cast<uint8_t>(sub_[i])); };
  const int columns = at(0) * 256 + at(1);
  const int rows = at(2) * 256 + at(3);
  // A repeat of the same size is not counted as a change. The first report counts even when it is
  // 0 x 0, which equals the initial values, so a count of 0 means that no size has been reported.
  if (window_changes_ != 0 && columns == columns_ && rows == rows_) return;
  columns_ = columns;
  rows_ = rows;
  ++window_changes_;
}

void TelnetCodec::AddFacts(LineFacts& facts) const {
  facts.window_columns = columns_;
  facts.window_rows = rows_;
  facts.window_changes = window_changes_;
}

void TelnetCodec::Command(uint8_t command) {
  switch (command) {
    case kTelnetWill:
    case kTelnetWont:
    case kTelnetDo:
    case kTelnetDont:
      verb_ = command;
      state_ = ParseState::kOption;
      break;
    case kTelnetSb: state_ = ParseState::kSubOption; break;
    default:
      // NOP, GA, AYT, IP, a stray SE and the like carry nothing the door acts on.
      break;
  }
}

// WILL and WONT speak of the client's side and DO and DONT of the door's, which picks the table,
// the wish list and the pair of answers. A DO NAWS, for instance, looks at local_, is not wanted
// there and gets WONT NAWS (FF FC 1F), while a WILL NAWS that answers Start's offer only turns
// kWantYes into kYes.
void TelnetCodec::Negotiate(uint8_t verb, uint8_t option, std::string& replies) {
  const bool about_client = verb == kTelnetWill || verb == kTelnetWont;
  OptionState& state = about_client ? remote_[option] : local_[option];
  const bool wanted = about_client ? RemoteWanted(option) : LocalWanted(option);
  const bool turn_on = verb == kTelnetWill || verb == kTelnetDo;
  const uint8_t agree = about_client ? kTelnetDo : kTelnetWill;
  const uint8_t refuse = about_client ? kTelnetDont : kTelnetWont;
  if (turn_on) {
    if (state == OptionState::kWantYes) {
      state = OptionState::kYes;  // the answer to the door's own request
    } else if (state == OptionState::kNo) {
      if (wanted) {
        state = OptionState::kYes;
        Append(replies, agree, option);
      } else {
        // The state stays kNo, so a client that asks again is refused again.
        Append(replies, refuse, option);
      }
    }  // on already: a request that only confirms is not answered
  } else {
    // Off: acknowledged when it was on; a refusal of the door's request, or of what is off
    // already, is not answered.
    if (state == OptionState::kYes) Append(replies, refuse, option);
    // This also ends a pending offer: after DONT ECHO the option is plainly off, and a later DO
    // ECHO is agreed to like any new request.
    state = OptionState::kNo;
  }
}

void TelnetCodec::Encode(std::string_view text, std::string& out) {
  // Reserves one byte for each input byte; each FFh needs one more, so 41 FF 42 goes out as 41 FF
  // FF 42.
  out.reserve(out.size() + text.size());
  for (char c : text) {
    out.push_back(c);
    if (static_cast<uint8_t>(c) == kTelnetIac) out.push_back(c);
  }
}

}  // namespace tarnwick
