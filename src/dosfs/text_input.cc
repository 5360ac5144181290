#include "dosfs/text_input.h"

#include <unistd.h>

#include <cerrno>

namespace tarnwick {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = '\x1a';

}  // namespace

TextInput::TextInput(int fd) : fd_(fd), buffer_(kBufferBytes) {}

TextInput::~TextInput() {
  // close() is not retried on EINTR: on Linux the descriptor is gone either way.
  if (fd_ >= 0) close(fd_);
}

bool TextInput::Fill() {
  pos_ = 0;
  len_ = 0;
  if (eof_) return false;
  for (;;) {
    ssize_t n = read(fd_, buffer_.data(), buffer_.size());
    if (n > 0) {
      len_ = static_cast<size_t>(n);
      return true;
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    if (errno == EINTR) continue;
    // Any other failure, a directory (EISDIR) included, is a fault of the device.
    throw TextReadError{};
  }
}

bool TextInput::AtEnd() {
  for (;;) {
    if (pos_ == len_ && !Fill()) return true;
    if (skip_lf_) {
      // The LF of a CR LF pair may arrive with the next read; it belongs to the line before.
      skip_lf_ = false;
      if (buffer_[pos_] == kLf) {
        ++pos_;
        continue;
      }
    }
    if (buffer_[pos_] == kCtrlZ) {
      eof_ = true;  // nothing after a Ctrl-Z is read
      pos_ = len_ = 0;
      return true;
    }
    return false;
  }
}

bool TextInput::ReadLinePieces(const std::function<void(std::string_view)>& piece) {
  if (AtEnd()) return false;
  for (;;) {
    if (pos_ == len_ && !Fill()) return true;  // the last line needs no line end
    const char* begin = buffer_.data() + pos_;
    const char* end = buffer_.data() + len_;
    const char* p = begin;
    while (p != end && *p != kCr && *p != kLf && *p != kCtrlZ) ++p;
    if (p != begin && piece) piece(std::string_view(begin, static_cast<size_t>(p - begin)));
    if (p == end) {
      pos_ = len_;
      continue;
    }
    pos_ = static_cast<size_t>(p - buffer_.data()) + 1;
    if (*p == kCr) {
      skip_lf_ = true;
    } else if (*p == kCtrlZ) {
      eof_ = true;
      pos_ = len_ = 0;
    }
    return true;
  }
}

bool TextInput::ReadLine(std::string& line) {
  line.clear();
  return ReadLinePieces([&line](std::string_view piece) { line.append(piece); });
}

bool TextInput::ReadLine(std::string& line, size_t keep) {
  line.clear();
  return ReadLinePieces([&line, keep](std::string_view piece) {
    if (line.size() < keep) line.append(piece.substr(0, keep - line.size()));
  });
}

bool TextInput::SkipLine() { return ReadLinePieces(nullptr); }

}  // namespace tarnwick
