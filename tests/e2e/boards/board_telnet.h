#ifndef TARNWICK_TESTS_E2E_BOARDS_BOARD_TELNET_H_
#define TARNWICK_TESTS_E2E_BOARDS_BOARD_TELNET_H_

#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <utility>

namespace tarnwick {
// The test board's own pieces, apart from the door's.
namespace test_board {

constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                        kSe = 240;
constexpr unsigned char kEcho = 1, kSga = 3;

// Writes all of `bytes`; false when the other end is gone.
inline bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The telnet side of the board: the options it agreed to, and the bytes of the caller that are
// not telnet commands.
class TelnetServer {
 public:
  explicit TelnetServer(int fd) : fd_(fd) {}

  // What a board sends at login: it echoes, and both sides suppress go-ahead (character mode).
  void Offer() {
    SendAll(fd_, std::string{char(kIac), char(kWill), char(kEcho), char(kIac), char(kWill),
                             char(kSga), char(kIac), char(kDo), char(kSga)});
    agreed_.insert({kWill, kEcho});
    agreed_.insert({kWill, kSga});
    agreed_.insert({kDo, kSga});
  }

  // Takes the caller's bytes: data bytes are appended to `data` (CR NUL passed on as it came,
  // as relaying boards do), requests answered.
  void Receive(const char* bytes, size_t size, std::string& data) {
    for (size_t i = 0; i < size; ++i) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      switch (state_) {
        case State::kData:
          if (c == kIac) {
            state_ = State::kIac;
          } else {
            data += static_cast<char>(c);
          }
          break;
        case State::kIac:
          if (c == kIac) {
            data += static_cast<char>(kIac);
            state_ = State::kData;
          } else if (c >= kWill && c <= kDont) {
            verb_ = c;
            state_ = State::kOption;
          } else if (c == kSb) {
            state_ = State::kSub;
          } else {
            state_ = State::kData;
          }
          break;
        case State::kOption:
          Answer(verb_, c);
          state_ = State::kData;
          break;
        case State::kSub:
          if (c == kIac) state_ = State::kSubIac;
          break;
        case State::kSubIac: state_ = c == kSe ? State::kData : State::kSub; break;
      }
    }
  }

  // The door's bytes as telnet sends them: FFh doubled.
  static std::string Encode(const char* bytes, size_t size) {
    std::string out;
    for (size_t i = 0; i < size; ++i) {
      out += bytes[i];
      if (static_cast<unsigned char>(bytes[i]) == kIac) out += bytes[i];
    }
    return out;
  }

  // True once the caller confirmed the echo and character mode.
  bool Settled() const { return confirmed_ >= 2; }

 private:
  enum class State { kData, kIac, kOption, kSub, kSubIac };

  // A request is answered unless it confirms what is agreed; everything else is refused.
  void Answer(unsigned char verb, unsigned char option) {
    const bool asks_us = verb == kDo || verb == kDont;
    const unsigned char ours = asks_us ? kWill : kDo;
    const bool agreed = agreed_.count({ours, option}) != 0;
    if (verb == kDo || verb == kWill) {
      if (agreed) {
        ++confirmed_;
        return;
      }
      SendAll(fd_, std::string{char(kIac), char(asks_us ? kWont : kDont), char(option)});
    } else if (agreed) {
      agreed_.erase({ours, option});
      SendAll(fd_, std::string{char(kIac), char(asks_us ? kWont : kDont), char(option)});
    }
  }

  int fd_;
  State state_ = State::kData;
  unsigned char verb_ = 0;
  std::set<std::pair<unsigned char, unsigned char>> agreed_;
  int confirmed_ = 0;
};

}  // namespace test_board
}  // namespace tarnwick

#endif  // TARNWICK_TESTS_E2E_BOARDS_BOARD_TELNET_H_
