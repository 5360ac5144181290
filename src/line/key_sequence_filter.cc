/*
 * Runs each byte through a state machine whose state outlives the call, so a sequence may be split
 * across reads. Feed follows sequences, FromIdle takes bytes outside one, and TimeoutPassed
 * settles what is still held.
 */
#include "line/key_sequence_filter.h"

namespace tarnwick {
namespace {

constexpr char kEsc = '\x1b';

bool ParameterOrIntermediate(uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }
bool FinalByte(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

}  // namespace

void KeySequenceFilter::Feed(std::string_view bytes, std::string& out) {
  for (char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    switch (state_) {
      case State::kIdle: FromIdle(c, out); break;
      case State::kEsc:
        if (c == '[') {
          state_ = State::kControl;
          length_ = 0;
        } else if (c == 'O') {
          state_ = State::kShift;
        } else {
          // Not a sequence: the ESC was a key, and this byte is read on its own.
          out.push_back(kEsc);
          state_ = State::kIdle;
          FromIdle(c, out);
        }
        break;
      case State::kControl:
        if (FinalByte(byte)) {
          Drop();
        } else if (ParameterOrIntermediate(byte)) {
          // The 33rd such byte is swallowed with the sequence; whatever follows it is read as
          // ordinary input.
          if (++length_ > kMaxSequence) Drop();
        } else {
          // Drop must come first: it sets kIdle, and FromIdle may then set kEsc if this byte is an
          // ESC.
          Drop();
          FromIdle(c, out);
        }
        break;
      case State::kShift:
        if (byte >= 0x20 && byte <= 0x7E) {
          Drop();
        } else {
          Drop();
          FromIdle(c, out);
        }
        break;
    }
  }
}

void KeySequenceFilter::FromIdle(char c, std::string& out) {
  if (c == kEsc) {
    state_ = State::kEsc;
  } else {
    out.push_back(c);
  }
}

void KeySequenceFilter::Drop() {
  state_ = State::kIdle;
  ++dropped_;
}

void KeySequenceFilter::TimeoutPassed(std::string& out) {
  if (state_ == State::kEsc) {
    out.push_back(kEsc);
    state_ = State::kIdle;
  } else if (state_ != State::kIdle) {
    // ESC [ or ESC O with nothing after it ends here too, and neither byte reaches the output.
    Drop();
  }
}

}  // namespace tarnwick
