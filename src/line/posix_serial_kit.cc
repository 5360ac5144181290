#include "line/posix_serial_kit.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "cli/session_log.h"
#include "dos/clock.h"
#include "dos/signals.h"

namespace tarnwick {
namespace {

constexpr int16_t kFossilAnswer = 0x1954;
constexpr int kCloseDrainMs = 2000;
constexpr int kCloseDrainStepMs = 10;
constexpr size_t kReadChunk = 512;
constexpr int kFlushReadLimit = 64;  // reads of kReadChunk: a flush discards what is there now
// Reads of kReadChunk one input check makes on a telnet line while they hold only negotiation.
constexpr int kNegotiationReadLimit = 64;

// What a FOSSIL open that gets no answer leaves in the interrupt-line word: anything but 1954h.
constexpr int16_t kFossilNoAnswer = 0;

int SetTermios(int fd, const struct termios& settings) {
  int rc;
  do {
    rc = tcsetattr(fd, TCSANOW, &settings);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// A descriptor the door can talk to a caller through: open in the needed direction and a
// terminal or a socket, or a pipe where `pipe_allowed`. Any other file (a regular file, a
// directory, a device that is not a terminal, such as /dev/zero, which is always readable) is
// no line.
bool IsLine(int fd, bool for_reading, bool for_writing, bool pipe_allowed) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  int access = flags & O_ACCMODE;
  if (for_reading && access == O_WRONLY) return false;
  if (for_writing && access == O_RDONLY) return false;
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  if (S_ISSOCK(info.st_mode)) return true;
  if (S_ISFIFO(info.st_mode)) return pipe_allowed;
  return S_ISCHR(info.st_mode) && isatty(fd);
}

// Makes `fd` non-blocking; returns its previous status flags, or -1 when they were not changed.
// The descriptor was handed over and its open file may be the board's too, so the flags are
// registered to be given back on every way out, a fatal signal included.
int MakeNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK)) return -1;
  if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
  RegisterFlagsRestore(fd, flags);
  return flags;
}

// Why a device could not be opened, in the words a sysop looks for.
std::string OpenFailure(int error) {
  switch (error) {
    case ENOENT: return "missing";
    case EACCES:
    case EPERM: return "permission denied";
    case EBUSY: return "busy";
    default: return std::strerror(error);
  }
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);  // not retried on EINTR: on Linux the descriptor is gone either way
  fd = -1;
}

// The send stall bound a TARNWICK_SEND_STALL_SECONDS value gives, in milliseconds: a number of
// seconds above 0 (fractions allowed, at most a day); -1 for anything else.
int SendStallMsFromText(const char* text) {
  if (text == nullptr || *text == '\0') return -1;
  char* end = nullptr;
  errno = 0;
  const double seconds = std::strtod(text, &end);
  while (end != nullptr && (*end == ' ' || *end == '\t')) ++end;
  if (errno != 0 || end == text || *end != '\0' || !(seconds > 0) || seconds > 86400) return -1;
  return std::max(1, static_cast<int>(seconds * 1000.0));
}

}  // namespace

std::string SerialDevicePath(int16_t port, const GetEnvFunction& get_env) {
  if (port <= 0) return "";
  const std::string name = LineVariableName(port);
  const char* value = get_env ? get_env(name.c_str()) : nullptr;
  if (value != nullptr && *value != '\0') return value;
  switch (port) {
    case 1:
    case 0x3F8: return "/dev/ttyS0";
    case 2:
    case 0x2F8: return "/dev/ttyS1";
    case 3:
    case 0x3E8: return "/dev/ttyS2";
    case 4:
    case 0x2E8: return "/dev/ttyS3";
    default: return "";
  }
}

int DescriptorLineNumber(std::string_view line) {
  const std::string_view prefix = kDescriptorLinePrefix;
  if (line.substr(0, prefix.size()) != prefix) return -1;
  std::string_view digits = line.substr(prefix.size());
  if (digits.empty() || digits.size() > 9) return -1;
  int fd = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    fd = fd * 10 + (c - '0');
  }
  return fd;
}

PosixSerialKit::PosixSerialKit(GetEnvFunction get_env, Clock& clock)
    : get_env_(std::move(get_env)), clock_(clock) {}

int64_t PosixSerialKit::NowMs() const {
  return static_cast<int64_t>(std::floor(clock_.SteadySeconds() * 1000.0));
}

PosixSerialKit::~PosixSerialKit() { SerialClose(); }

void PosixSerialKit::SerialOpen(int16_t port, int16_t& irq, int16_t data_bits, int16_t parity,
                                int16_t /*stop_bits: always one*/, int32_t speed, int16_t handshake,
                                int16_t fossil) {
  if (open_) SerialClose();
  if (port == 0) {
    // Nothing is opened, and the interrupt-line word is left alone.
    ResetLineState();
    return;
  }
  const bool usable = OpenLine(port, data_bits, parity, speed, handshake, fossil);
  // The driver answers only for a line that is open and usable.
  if (fossil == 1) irq = usable ? kFossilAnswer : kFossilNoAnswer;
  // What the line did not take, or why it could not be opened, reaches the sysop once.
  if (!note_.empty()) SessionNote("serial line: " + note_);
}

void PosixSerialKit::ResetLineState() {
  note_.clear();
  lost_ = false;
  modem_lines_ = false;
  telnet_ = false;
  telnet_codec_ = TelnetCodec();
  carrier_wake_armed_ = false;
  DiscardReceived();
  tx_.clear();
}

bool PosixSerialKit::OpenLine(int16_t port, int16_t data_bits, int16_t parity, int32_t speed,
                              int16_t handshake, int16_t fossil) {
  ResetLineState();
  open_ = true;
  const int stall_ms = SendStallMsFromText(get_env_ ? get_env_(kSendStallVariable) : nullptr);
  if (stall_ms > 0) send_timeout_ms_ = stall_ms;
  std::string path = SerialDevicePath(port, get_env_);
  if (path.empty()) {
    AddNote("port " + std::to_string(port) + " names no device");
    lost_ = true;
    return false;
  }
  int terminal_fd = -1;
  const bool inherited = path == kStdioLine || path.rfind(kDescriptorLinePrefix, 0) == 0;
  if (inherited) {
    if (path == kStdioLine) {
      AttachStdio();
    } else {
      AttachDescriptor(path);
    }
    if (!lost_) {
      terminal_fd = isatty(read_fd_) ? read_fd_ : isatty(write_fd_) ? write_fd_ : -1;
    }
    const char* telnet = get_env_ ? get_env_(kTelnetVariable) : nullptr;
    telnet_ = telnet != nullptr && std::strcmp(telnet, "1") == 0;
  } else {
    OpenDevice(path);
    terminal_fd = read_fd_;
  }
  if (lost_) return false;

  LineRequest request;
  request.speed = speed;
  request.data_bits = data_bits;
  request.parity = parity;
  request.handshake = handshake;
  request.fossil = fossil == 1;
  if (terminal_fd >= 0) ProgramTermios(terminal_fd, request);
  carrier_wake_armed_ = carrier_check_ms_ > 0 && (modem_lines_ || carrier_check_every_line_);
  last_carrier_check_ms_ = NowMs();
  if (telnet_) {
    const std::string offer = telnet_codec_.Start();
    SendBytes(offer.data(), offer.size());
    if (lost_) {
      AddNote(path + ": the telnet client is gone");
      return false;
    }
  }
  return true;
}

void PosixSerialKit::OpenDevice(const std::string& path) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    AddNote("cannot open " + path + ": " + OpenFailure(errno));
    lost_ = true;
    return;
  }
  if (!IsLine(fd, true, true, /*pipe_allowed=*/false)) {
    close(fd);
    AddNote(path + " is not a line");
    lost_ = true;
    return;
  }
  // TIOCEXCL keeps out other openers, but not root; the lock keeps out every other door.
  int locked;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0 && errno == EWOULDBLOCK) {
    close(fd);
    AddNote("cannot open " + path + ": busy, another door or program holds it");
    lost_ = true;
    return;
  }
  read_fd_ = write_fd_ = fd;
  owns_fd_ = true;
  exclusive_ = ioctl(fd, TIOCEXCL) == 0;
}

void PosixSerialKit::AttachStdio() {
  if (!IsLine(stdio_read_fd_, true, false, true) || !IsLine(stdio_write_fd_, false, true, true)) {
    AddNote("the standard input and output are not a line");
    lost_ = true;
    return;
  }
  read_fd_ = stdio_read_fd_;
  write_fd_ = stdio_write_fd_;
  saved_read_flags_ = MakeNonBlocking(read_fd_);
  saved_write_flags_ = MakeNonBlocking(write_fd_);
}

void PosixSerialKit::AttachDescriptor(const std::string& line) {
  const int fd = DescriptorLineNumber(line);
  if (fd < 0) {
    AddNote(line + " names no descriptor");
    lost_ = true;
    return;
  }
  if (fcntl(fd, F_GETFD) < 0) {
    AddNote(line + ": the descriptor is not open");
    lost_ = true;
    return;
  }
  if (!IsLine(fd, true, true, /*pipe_allowed=*/true)) {
    AddNote(line + " is not a line open for reading and writing");
    lost_ = true;
    return;
  }
  read_fd_ = write_fd_ = fd;
  saved_read_flags_ = MakeNonBlocking(fd);
}

void PosixSerialKit::ProgramTermios(int fd, const LineRequest& request) {
  struct termios present;
  if (tcgetattr(fd, &present) != 0) return;  // not a terminal after all: nothing to program
  saved_termios_ = present;
  termios_fd_ = fd;
  RegisterTerminalRestore(fd, present, nullptr);
  int bits = 0;
  modem_lines_ = ioctl(fd, TIOCMGET, &bits) == 0;

  std::string speed_note;
  struct termios wanted = ProgramLine(present, request, &speed_note);
  if (!speed_note.empty()) AddNote(speed_note);
  if (SetTermios(fd, wanted) != 0) {
    AddNote(std::string("the line refused its settings: ") + std::strerror(errno));
    return;
  }
  struct termios got;
  if (tcgetattr(fd, &got) == 0) {
    std::string missing = LineDifference(wanted, got);
    if (!missing.empty()) AddNote("the line did not take: " + missing);
  }
}

void PosixSerialKit::AddNote(const std::string& text) {
  if (!note_.empty()) note_ += "; ";
  note_ += text;
}

void PosixSerialKit::SerialClose() {
  if (!open_) return;
  // What is still gathered goes out first, within the time the close gives queued output.
  if (!lost_ && !tx_.empty()) SendBytes(tx_.data(), tx_.size(), NowMs() + kCloseDrainMs);
  std::string().swap(tx_);
  if (termios_fd_ >= 0) {
    if (!lost_ && termios_fd_ == write_fd_) DrainOutput();
    SetTermios(termios_fd_, saved_termios_);  // fails on a hung-up line, which has nothing left
    UnregisterTerminalRestore(termios_fd_);
  }
  if (exclusive_) ioctl(read_fd_, TIOCNXCL);
  if (owns_fd_) {
    CloseFd(read_fd_);
  } else {
    // Write side first: when both name one open file, the read side's saved flags are the
    // original ones and must be the last put back.
    if (saved_write_flags_ >= 0) fcntl(write_fd_, F_SETFL, saved_write_flags_);
    if (saved_read_flags_ >= 0) fcntl(read_fd_, F_SETFL, saved_read_flags_);
    UnregisterFlagsRestore(write_fd_);
    UnregisterFlagsRestore(read_fd_);
  }
  open_ = false;
  read_fd_ = write_fd_ = termios_fd_ = -1;
  owns_fd_ = exclusive_ = modem_lines_ = false;
  saved_read_flags_ = saved_write_flags_ = -1;
  DiscardReceived();
}

void PosixSerialKit::DrainOutput() {
  for (int waited = 0; waited < kCloseDrainMs; waited += kCloseDrainStepMs) {
    int queued = 0;
    if (ioctl(termios_fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
    if (CarrierGone()) return;
    // A signal that asks the process to end cuts the wait short.
    struct pollfd wake = {SignalWakeFd(), POLLIN, 0};
    if (poll(&wake, wake.fd >= 0 ? 1 : 0, kCloseDrainStepMs) > 0) return;
  }
}

bool PosixSerialKit::CarrierGone() {
  if (!modem_lines_) return false;
  int bits = 0;
  if (ioctl(termios_fd_, TIOCMGET, &bits) != 0) return true;
  return (bits & TIOCM_CAR) == 0;
}

void PosixSerialKit::SerialFlushInput() {
  if (!open_) return;
  DiscardReceived();
  if (lost_) return;
  // A telnet line's queue may end inside a command: it is read away through the decoder, which
  // keeps its place in the command, rather than thrown away.
  if (!telnet_ && termios_fd_ == read_fd_) tcflush(read_fd_, TCIFLUSH);
  // Pipes and sockets have no input queue to flush: read away what has arrived.
  for (int i = 0; i < kFlushReadLimit && !lost_; ++i) {
    FillReceiveBuffer();
    bool got_any = !rx_.empty();
    DiscardReceived();
    if (!got_any) break;
  }
}

int PosixSerialKit::SerialDataWaiting() {
  if (!open_) return 0;
  last_carrier_check_ms_ = NowMs();
  if (!lost_ && CarrierGone()) lost_ = true;
  if (!lost_ && rx_pos_ == rx_.size()) FillReceiveBuffer();
  if (lost_) {
    raised_ = true;
    return 0;
  }
  return rx_pos_ < rx_.size() ? 1 : 0;
}

bool PosixSerialKit::LineLost() {
  if (!open_) return false;
  last_carrier_check_ms_ = NowMs();
  if (!lost_ && CarrierGone()) lost_ = true;
  if (!lost_) FillReceiveBuffer();
  return lost_;
}

void PosixSerialKit::FillReceiveBuffer() {
  if (rx_pos_ == rx_.size()) {
    DiscardReceived();
  } else if (rx_pos_ >= kReceiveCap) {
    rx_.erase(0, rx_pos_);
    rx_pos_ = 0;
  }
  const size_t had = rx_.size();
  // On a telnet line a read may hold nothing but negotiation; reading on until data comes or
  // the line is empty means a line that stays readable always has data for the door.
  for (int reads = 0; reads < kNegotiationReadLimit; ++reads) {
    char chunk[kReadChunk];
    ssize_t got;
    do {
      got = read(read_fd_, chunk, sizeof chunk);
    } while (got < 0 && errno == EINTR);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
      lost_ = true;  // end of input, an I/O error or a reset: the far end has hung up
      return;
    }
    if (got < 0) return;  // nothing more now
    if (!telnet_) {
      rx_.append(chunk, static_cast<size_t>(got));
      DropBeyondReceiveCap();
      return;
    }
    std::string replies;
    telnet_codec_.Receive(std::string_view(chunk, static_cast<size_t>(got)), rx_, replies);
    DropBeyondReceiveCap();
    // The client's answers go out now, behind what the door has sent; a line that cannot take
    // them is lost (SendBytes says).
    if (!replies.empty()) {
      tx_ += replies;
      WriteGathered();
    }
    if (lost_) return;
    if (rx_.size() > had) return;
  }
}

void PosixSerialKit::DropBeyondReceiveCap() {
  if (rx_.size() - rx_pos_ > kReceiveCap) rx_.resize(rx_pos_ + kReceiveCap);
}

void PosixSerialKit::DiscardReceived() {
  rx_.clear();
  rx_pos_ = 0;
}

int PosixSerialKit::SerialReadChar() {
  if (rx_pos_ >= rx_.size()) return 0;
  return static_cast<unsigned char>(rx_[rx_pos_++]);
}

int PosixSerialKit::SerialSendChar(uint8_t byte) {
  if (!open_) return 1;
  const char c = static_cast<char>(byte);
  if (!GatherForCaller(std::string_view(&c, 1))) return 0;
  return WriteGathered() ? 1 : 0;
}

void PosixSerialKit::SerialSendString(std::string_view text) {
  if (!open_ || text.empty()) return;
  // Carrier is looked at for every string, as when every string was written at once; on a
  // line without modem-status lines that costs no system call.
  if (!lost_ && CarrierGone()) LoseCarrierKeepingSent();
  GatherForCaller(text);
  if (lost_) raised_ = true;
}

void PosixSerialKit::SerialSendPending() {
  if (!open_ || tx_.empty()) return;
  WriteGathered();
  if (lost_) raised_ = true;
}

bool PosixSerialKit::GatherForCaller(std::string_view text) {
  if (lost_) return false;
  std::string encoded;
  if (telnet_) {
    TelnetCodec::Encode(text, encoded);
    text = encoded;
  }
  if (tx_.capacity() < kSendGather) tx_.reserve(kSendGather);
  while (!text.empty()) {
    const size_t take = std::min(kSendGather - tx_.size(), text.size());
    tx_.append(text.data(), take);
    text.remove_prefix(take);
    if (tx_.size() == kSendGather && !WriteGathered()) return false;
  }
  return true;
}

bool PosixSerialKit::WriteGathered() {
  if (!lost_ && CarrierGone()) LoseCarrierKeepingSent();
  const bool all = SendBytes(tx_.data(), tx_.size()) == tx_.size() && !lost_;
  tx_.clear();
  return all;
}

void PosixSerialKit::LoseCarrierKeepingSent() {
  lost_ = true;
  if (!tx_.empty() && write_fd_ >= 0) {
    ssize_t ignored = write(write_fd_, tx_.data(), tx_.size());  // non-blocking: what fits
    (void)ignored;
  }
  tx_.clear();
}

size_t PosixSerialKit::SendBytes(const char* data, size_t size, int64_t close_deadline_ms) {
  if (lost_) return 0;
  if (CarrierGone()) {
    lost_ = true;
    return 0;
  }
  size_t done = 0;
  auto deadline_from_now = [&] {
    const int64_t deadline = NowMs() + send_timeout_ms_;
    return close_deadline_ms >= 0 ? std::min(deadline, close_deadline_ms) : deadline;
  };
  int64_t deadline = deadline_from_now();
  while (done < size) {
    ssize_t wrote = write(write_fd_, data + done, size - done);
    if (wrote > 0) {
      done += static_cast<size_t>(wrote);
      deadline = deadline_from_now();
      if (CarrierGone()) {
        lost_ = true;
        break;
      }
    } else if (wrote < 0 && errno == EINTR) {
      continue;
    } else if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const WriteWait waited = WaitWritable(deadline);
      // A signal ends the send with the rest unsent; what it means is the door's decision.
      if (waited == WriteWait::kSignal) break;
      if (waited == WriteWait::kGone) {
        lost_ = true;
        break;
      }
    } else {
      lost_ = true;  // EPIPE, EIO and the like: nobody is there to take it
      break;
    }
  }
  return done;
}

PosixSerialKit::WriteWait PosixSerialKit::WaitWritable(int64_t deadline_ms) {
  for (;;) {
    if (CarrierGone()) return WriteWait::kGone;
    int64_t left = deadline_ms - NowMs();
    if (left <= 0) return WriteWait::kGone;
    int timeout = static_cast<int>(std::min<int64_t>(left, INT_MAX));
    // DCD wakes nothing: look at it again now and then while the line is stuck.
    if (carrier_wake_armed_) timeout = std::min(timeout, carrier_check_ms_);
    const bool hook = send_wait_hook_ && send_wait_hook_ms_ > 0;
    if (hook) timeout = std::min(timeout, send_wait_hook_ms_);
    struct pollfd fds[2] = {{write_fd_, POLLOUT, 0}, {SignalWakeFd(), POLLIN, 0}};
    nfds_t count = fds[1].fd >= 0 ? 2 : 1;
    int ready = poll(fds, count, timeout);
    if (ready == 0 && hook) send_wait_hook_();
    if (ready < 0 && errno != EINTR) return WriteWait::kGone;
    // Writable, or an error or hang-up that the next write reports.
    if (ready > 0 && fds[0].revents != 0) return WriteWait::kWritable;
    if (ready > 0 && fds[1].revents != 0) return WriteWait::kSignal;
  }
}

std::string PosixSerialKit::SerialBanner() { return "Tarnwick serial kit for Linux (termios)"; }

int PosixSerialKit::WaitFd() const {
  if (!open_ || lost_ || read_fd_ < 0) return -1;
  return read_fd_;
}

int PosixSerialKit::WaitTimeoutMs() const {
  if (!open_ || lost_ || !carrier_wake_armed_) return -1;
  const int64_t left = carrier_check_ms_ - (NowMs() - last_carrier_check_ms_);
  return static_cast<int>(std::clamp<int64_t>(left, 0, carrier_check_ms_));
}

}  // namespace tarnwick
