#ifndef TARNWICK_LINE_LINE_DEVICE_H_
#define TARNWICK_LINE_LINE_DEVICE_H_

#include <netdb.h>
#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "line/line_wait_hook.h"
#include "line/serial_line_settings.h"

namespace tarnwick {

class Clock;

using GetEnvFunction = std::function<const char*(const char*)>;

// The port value that stands for the inherited standard input and output.
inline constexpr char kStdioLine[] = "stdio";
// "fd:N" names a descriptor the door inherited, open for reading and writing, as the line.
inline constexpr char kDescriptorLinePrefix[] = "fd:";
// "tcp:HOST:PORT" names a board that listens for its door: the door connects to it. HOST is a
// name, an IPv4 address or an IPv6 address in brackets ("tcp:[::1]:2323").
inline constexpr char kTcpLinePrefix[] = "tcp:";

// TARNWICK_COM<n>, with n the port value in decimal (TARNWICK_COM1, TARNWICK_COM1016), names
// the host device that stands for a port.
inline constexpr char kLineVariablePrefix[] = "TARNWICK_COM";
inline std::string LineVariableName(int port) { return kLineVariablePrefix + std::to_string(port); }
// LineVariableName(1), the line --line names.
inline constexpr char kPortOneLineVariable[] = "TARNWICK_COM1";

// The host device a port value names: the value of TARNWICK_COM<port> when it is set and not
// empty (a device path, "stdio", "fd:N" or "tcp:HOST:PORT"); otherwise /dev/ttyS0-3 for ports 1-4
// and for the base addresses 3F8h, 2F8h, 3E8h, 2E8h; otherwise "" (no device). Port 0 and negative
// values name no device.
std::string SerialDevicePath(int16_t port, const GetEnvFunction& get_env);

// The descriptor number of an "fd:N" line (N decimal digits only), or -1 for any other text.
int DescriptorLineNumber(std::string_view line);

// What a port's text names: a device path, the stdio line, an inherited descriptor or a TCP
// connection the door makes. Every place that decides by the kind switches on it with no
// default, LineKindOf included, so a kind added here builds only once each of them has its
// case. The values take their numbers in order from 0: give none a number of its own.
enum class LineKind { kNone, kDevice, kStdio, kDescriptor, kTcp };
LineKind LineKindOf(std::string_view line);

// The bottom of the caller's line: the descriptors and the bytes as the line carries them
// (PosixSerialKit describes what opening, carrier and sending mean). Writes wait as the line
// demands, bounded by the send stall; reads never wait.
class LineDevice {
 public:
  // How long a tcp: line's connection may take before it counts as failed.
  static constexpr int kConnectTimeoutMs = 10000;

  explicit LineDevice(Clock& clock) : clock_(clock) {}
  ~LineDevice() { Close(); }
  LineDevice(const LineDevice&) = delete;
  LineDevice& operator=(const LineDevice&) = delete;

  // Opens the line `path` names (see SerialDevicePath) and programs it as `request` asks where
  // it is a terminal. What could not be done is in note(); a line that cannot be used is lost().
  void Open(const std::string& path, const LineRequest& request);
  // Gives the line back as it was: settings, exclusive use, status flags; closes what was
  // opened. Waits a little (at most `drain_ms`) for a real serial port's queued output first.
  void Close(int drain_ms = 0);
  bool is_open() const { return open_; }
  bool lost() const { return lost_; }
  void MarkLost() { lost_ = true; }
  // True when the line was lost because it took no output for the send stall.
  bool stalled() const { return stalled_; }
  const std::string& note() const { return note_; }
  void AddNote(const std::string& text);
  void ClearNote() { note_.clear(); }
  bool modem_lines() const { return modem_lines_; }
  int read_fd() const { return read_fd_; }

  // Reads what the line has now, at most `size` bytes: the count, or 0 when nothing is there
  // (the line stays usable) or the line was found lost (end of input, an error or a reset).
  size_t Read(char* buffer, size_t size);
  // Drops what a terminal's input queue holds (nothing on other kinds of line).
  void FlushQueuedInput();
  // True when DCD is read and is off (or cannot be read any longer).
  bool CarrierGone();
  // Writes as much of the bytes as the line takes, waiting for it as needed; returns how many
  // went out. Marks the line lost when the carrier is gone (before, during or right after) or
  // nothing went out for the send stall. With `close_deadline_ms` not -1 the send also ends
  // (the rest unsent) at that time. A signal that makes the signal wake readable ends it too.
  size_t Send(const char* data, size_t size, int64_t close_deadline_ms = -1);
  // Offers the bytes to the line once, without waiting; what does not fit is dropped.
  void SendWhatFits(std::string_view bytes);

  // How one step of a send behind a slow caller ended.
  enum class Stepped { kAllSent, kStepOver, kSignal, kLost };
  // One step of a send the line may not keep up with: writes what the line takes of the bytes,
  // at most `most_per_write` in the first write of each pass (0: no limit; each write taken
  // whole doubles the next), and while it has not taken them all
  // waits for it, writing again as it frees room, until `step_end_ms` on the device's clock.
  // `sent` says how many went out, `ended_ms` when on the device's clock the step last looked
  // at it. The send stall bound runs from the last write that took anything, across steps,
  // until the line takes all it is offered. Marks the line lost as Send does; a signal that
  // makes the signal wake readable ends the step (kSignal).
  Stepped SendStep(const char* data, size_t size, size_t most_per_write, int64_t step_end_ms,
                   size_t& sent, int64_t& ended_ms);

  // What the line's write side is: it says how Queued() is read and whether the system frees a
  // writer's room a write at a time (a local stream socket: kLocalSocket; kSocket is any
  // other, a TCP connection, whose queue is counted in bytes).
  enum class WriteSide { kOther, kTerminal, kPipe, kLocalSocket, kSocket };
  WriteSide write_side() const { return write_side_; }
  // How many bytes the system still holds of what was written to the line and the far end has
  // not taken: a pipe's unread bytes, a socket's send queue (for a local stream socket, the
  // buffers its writes occupy, each given back only once wholly read), a terminal's output
  // queue (a pty keeps none: 0). 0 where the system does not say.
  size_t Queued() const;

  // The time now on the device's clock, in milliseconds.
  int64_t NowMs() const;
  // Where DCD is read: the time left until the next carrier check is due; otherwise -1.
  int WaitTimeoutMs() const;
  void CarrierChecked() { last_carrier_check_ms_ = NowMs(); }

  void set_send_timeout_ms(int timeout_ms) { send_timeout_ms_ = timeout_ms; }
  void SetCarrierCheckMs(int interval_ms, bool every_line) {
    carrier_check_ms_ = interval_ms;
    carrier_check_every_line_ = every_line;
  }
  void SetStdioFds(int read_fd, int write_fd) {
    stdio_read_fd_ = read_fd;
    stdio_write_fd_ = write_fd;
  }
  void SetWaitHook(LineWaitHook hook) { hook_ = std::move(hook); }
  // True when the line was given up because the wait hook asked for it (the sysop's hang-up).
  bool given_up() const { return given_up_; }
  // How long the whole connection of a tcp: line may take, name lookup included (for tests;
  // default kConnectTimeoutMs).
  void set_connect_timeout_ms(int timeout_ms) { connect_timeout_ms_ = timeout_ms; }
  // The name lookup of tcp: lines, getaddrinfo by default; a test gives one that never
  // answers. It runs in a child process of its own.
  using LookupFunction = int (*)(const char* host, const char* service,
                                 const struct addrinfo* hints, struct addrinfo** found);
  void set_lookup(LookupFunction lookup) { lookup_ = lookup; }

  // One address of a tcp: line's host, as the lookup found it.
  struct Address;

  // How one wait of the line ended.
  enum class Waited { kReady, kTimedOut, kSignal, kGivenUp };
  // Waits until `fd` has one of `events` (its error or hang-up counts as ready), the time on
  // the device's clock reaches `deadline_ms` (-1: no deadline), an ending signal makes the
  // signal wake readable, or the wait hook gives the line up (then the line is lost). The
  // hook runs meanwhile as LineWaitHook says. Blocks in poll(); retried on EINTR.
  Waited WaitOn(int fd, short events, int64_t deadline_ms);

 private:
  // line_device_open.cc: finding the descriptors.
  void OpenDevice(const std::string& path);
  void AttachStdio();
  void AttachDescriptor(const std::string& line);
  void Connect(const std::string& line);
  // The addresses `host` and `port` name, looked up by lookup_ in a child process that is
  // abandoned (killed and reaped) at `deadline_ms`, at an ending signal or when the hook gives
  // the line up. False with `error` saying why.
  bool LookUp(const std::string& host, const std::string& port, int64_t deadline_ms,
              std::vector<Address>& found, std::string& error);
  // A connection to one address by `deadline_ms`; the socket, or -1 with `error` saying why.
  int ConnectBy(const Address& address, int64_t deadline_ms, std::string& error);
  // Runs the wait hook now; true (and the line lost) when it gives the line up.
  bool RunWaitHook();
  void ProgramTermios(int fd, const LineRequest& request);

  enum class WriteWait { kWritable, kGone, kStalled, kSignal };
  WriteWait WaitWritable(int64_t deadline_ms);
  void DrainOutput(int drain_ms);

  Clock& clock_;
  int send_timeout_ms_ = 5 * 60 * 1000;
  int connect_timeout_ms_ = kConnectTimeoutMs;
  LookupFunction lookup_ = nullptr;  // nullptr: getaddrinfo
  LineWaitHook hook_;
  int64_t last_hook_ms_ = 0;
  bool given_up_ = false;
  int carrier_check_ms_ = 1000;
  bool carrier_check_every_line_ = false;
  int stdio_read_fd_ = 0;
  int stdio_write_fd_ = 1;

  bool open_ = false;
  bool lost_ = false;
  bool stalled_ = false;
  int read_fd_ = -1;
  int write_fd_ = -1;
  bool owns_fd_ = false;    // read_fd_ == write_fd_, opened by the device
  bool exclusive_ = false;  // TIOCEXCL taken on read_fd_
  int termios_fd_ = -1;     // the descriptor whose settings were saved, -1 when none
  struct termios saved_termios_ {};
  bool modem_lines_ = false;
  int saved_read_flags_ = -1;  // status flags to put back, -1 when unchanged
  int saved_write_flags_ = -1;
  bool carrier_wake_armed_ = false;
  int64_t last_carrier_check_ms_ = 0;
  WriteSide write_side_ = WriteSide::kOther;
  int64_t full_since_ms_ = -1;  // SendStep: the last write that took anything; -1 all taken
  std::string note_;
};

}  // namespace tarnwick

#endif  // TARNWICK_LINE_LINE_DEVICE_H_
