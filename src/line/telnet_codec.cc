#include "line/telnet_codec.h"

namespace tarnwick {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

bool Wanted(uint8_t option) { return option == kTelnetOptionEcho || option == kTelnetOptionSga; }

void Append(std::string& out, uint8_t verb, uint8_t option) {
  out.push_back(static_cast<char>(kTelnetIac));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(option));
}

}  // namespace

std::string TelnetCodec::Start() {
  std::string offer;
  for (uint8_t option : {kTelnetOptionEcho, kTelnetOptionSga}) {
    if (local_[option] != OptionState::kNo) continue;
    local_[option] = OptionState::kWantYes;
    Append(offer, kTelnetWill, option);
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
          after_cr_ = false;
        } else {
          data.push_back(c);
          after_cr_ = c == kCr;
        }
        break;
      case ParseState::kIac:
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
      case ParseState::kSub:
        // The option byte and the parameters are not used: no option the door takes has any.
        state_ = byte == kTelnetIac ? ParseState::kSubIac : ParseState::kSub;
        break;
      case ParseState::kSubIac:
        if (byte == kTelnetIac) {
          state_ = ParseState::kSub;  // a parameter byte FFh
        } else if (byte == kTelnetSe) {
          state_ = ParseState::kData;
        } else {
          // A subnegotiation the client never closed: end it here and take the command.
          state_ = ParseState::kData;
          Command(byte);
        }
        break;
    }
  }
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

void TelnetCodec::Negotiate(uint8_t verb, uint8_t option, std::string& replies) {
  OptionState& local = local_[option];
  switch (verb) {
    case kTelnetDo:
      if (local == OptionState::kWantYes) {
        local = OptionState::kYes;  // the answer to the door's offer
      } else if (local == OptionState::kNo) {
        if (Wanted(option)) {
          local = OptionState::kYes;
          Append(replies, kTelnetWill, option);
        } else {
          Append(replies, kTelnetWont, option);
        }
      }
      break;
    case kTelnetDont:
      if (local == OptionState::kYes) Append(replies, kTelnetWont, option);
      local = OptionState::kNo;  // a refusal of an offer, or of something off, is not answered
      break;
    case kTelnetWill:
      // The door wants none of the client's options on; nothing of the client's is ever on,
      // so every WILL is a request to answer.
      Append(replies, kTelnetDont, option);
      break;
    case kTelnetWont: break;  // already off on the client's side
  }
}

void TelnetCodec::Encode(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size());
  for (char c : text) {
    out.push_back(c);
    if (static_cast<uint8_t>(c) == kTelnetIac) out.push_back(c);
  }
}

}  // namespace tarnwick
