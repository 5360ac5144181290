#ifndef TARNWICK_LINE_POSIX_SERIAL_KIT_H_
#define TARNWICK_LINE_POSIX_SERIAL_KIT_H_

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "host/system_clock.h"
#include "line/gather_buffer.h"
#include "line/line_device.h"
#include "line/line_filters.h"
#include "line/serial_kit.h"

namespace tarnwick {

// Names the seconds a line may take no byte of output before the carrier counts as lost
// (default 300); for tests and for sysops whose callers must be cut off sooner or later.
inline constexpr char kSendStallVariable[] = "TARNWICK_SEND_STALL_SECONDS";

// The caller's line over a Linux terminal device, an inherited descriptor (a tty, a connected
// socket) or the inherited standard input and output.
//
// Opening. A direct open (fossil 0) programs the line: raw, the asked speed, data bits, parity,
// one stop bit and handshake, with CLOCAL so that a drop of DCD leaves the descriptor usable and
// the kit reads DCD itself; speed 0 keeps the present speed and framing. A FOSSIL open (fossil 1)
// stands for a driver that already holds the line: speed, framing and modem control stay as they
// are, and only raw mode (the door needs the bytes one at a time and unchanged) and the
// handshake are set; the driver answers 1954h in `irq` when the line is open and usable. A
// device named by its path is opened without becoming the controlling terminal and held
// exclusively: an flock (LOCK_EX, so a second door finds it busy even when run as root) and
// TIOCEXCL (so other programs not run as root cannot open it). Termios settings apply to lines
// that are terminals; the original settings are registered with RegisterTerminalRestore before
// the first change, so a fatal signal gives them back too. The settings are read back after
// programming; what the line did not take (a pty holds only 8 data bits and no parity, for
// instance) and a speed that termios does not offer are described by SetupNote(). Nothing else
// is reported.
//
// A port that names no device, a device that cannot be opened (missing, permission denied,
// busy), an fd:N that is not open for both directions, and a descriptor that is not a line (not
// a terminal, pipe, socket or character device) give an open kit on a line without carrier:
// every DataWaiting raises the carrier-lost event, SendString raises it, SendChar returns 0, and
// a FOSSIL open does not answer. SetupNote() names the device and the reason.
//
// The stdio and fd:N lines belong to whoever started the door: they are not closed and not held
// exclusively; while the kit is open they are non-blocking (the file status flags are put back
// by SerialClose). The stdio line reads the standard input and writes the standard output;
// terminal settings apply to the first of the two that is a terminal.
//
// Filters. The line is a LineDevice (the descriptors) under a stack of filters that
// BuildLineFilters chooses from the environment (telnet with TARNWICK_TELNET=1 on the stdio and
// fd:N lines, see TelnetCodec). The open sends what the filters offer first; what the caller
// sends passes the filters as it is read, their answers are sent at once, and only the door's
// data bytes are counted by DataWaiting and given by ReadChar; what the door sends passes the
// filters on its way out. FlushInput drops data, never a half-read command, so the rest of a
// command cannot come through as keys. The kit knows no filter by name.
//
// Carrier. On a line whose modem-status lines can be read (TIOCMGET works: a real serial port)
// carrier is DCD, read before every input check and after every write; since a drop of DCD makes
// no descriptor readable, WaitTimeoutMs then asks for a look every carrier-check interval, and a
// send that waits for such a line looks as often. On other lines
// (pty, socket, pipe) carrier is lost at hang-up: end of input (read 0, the peer closed), an I/O
// error or a reset. A signal is never loss of carrier to the kit (the door decides what it
// means): one that makes the signal wake descriptor readable ends a send that waits for the
// line, with the rest of the bytes unsent and no event raised, and cuts SerialClose's drain
// short. Output the line does not take for the send stall bound (no byte accepted for 5 minutes,
// or TARNWICK_SEND_STALL_SECONDS) counts as loss too, so a vanished caller never holds the door,
// while a caller who holds the output with XOFF or flow control for less gets all of it; and so do
// EPIPE, ECONNRESET and EIO on a write. Once lost, the line stays lost until the next SerialOpen;
// the event, once raised, stays raised for the kit's life.
//
// Output. SerialSendString gathers what the door sends (in the line's own form: FFh doubled on
// a telnet line) and writes it in pieces, so a listing costs one write per piece instead of two
// or three per line: kSendGather bytes on a terminal, kSendGatherStream on a pipe or a socket
// (whose every write costs the kernel a buffer of its own). On a local stream socket (AF_UNIX,
// as a board's socket pair) the pieces start small, double while the caller takes some of them
// while the next is gathered, and start again from the smallest before every wait (what the
// caller takes next is not known), because such a socket gives its room back only a whole
// write at a time. When the line does not take a piece (the caller is slower than the door: a
// backlog), the send waits at most 50 ms at a time, and the door goes on gathering as much as
// the caller took meanwhile, counted from what the system still holds for it (Queued; on a
// pty, which says nothing, what the line took), so behind a slow caller the local screen, which
// shows what was gathered, moves on in small steps. In a backlog a local socket is written in
// pieces no larger than before, and a terminal in writes of what the caller takes in a step (it
// takes a small write sooner than a large one); a pty, which gives room back a few KB at a time
// and says nothing in between, lets the door go on at the pace the caller takes, at most 8 KB
// beyond what the line took. The
// gathered bytes are written out by SerialSendPending (which the door calls before every wait), by
// SerialSendChar (which writes through: its result must say whether the byte went out), before a
// telnet reply (so the order of the bytes stays as sent) and by SerialClose. A loss of carrier
// abandons what is gathered, as it abandons the rest of a send, and so does a signal that cuts a
// send short. The buffer is allocated at the first send and given back at SerialClose.
//
// REQUIRES: SIGPIPE is ignored (InstallSignalHandlers does that), or a write to a pipe or
// socket whose reader has gone ends the program instead of losing the carrier.
class PosixSerialKit : public SerialKit {
 public:
  // The size of the pieces output is written in while the line keeps up.
  static constexpr size_t kSendGather = 4096;
  // The size of those pieces on a socket or a pipe that keeps up.
  static constexpr size_t kSendGatherStream = 64 * 1024;
  // Where a local socket's pieces start, and start again: small enough that a caller who takes
  // 10 KB a second frees room 20 times a second even after the doublings its first reads, at
  // once, give them.
  static constexpr size_t kSendPieceStart = 128;
  // The most received bytes the kit holds unread. What a caller sends beyond that while the
  // door reads nothing (during a pause) is read and dropped, as an overrun buffer drops it:
  // memory stays bounded and a line that keeps sending never keeps a wait awake.
  static constexpr size_t kReceiveCap = 4096;

  // Every wait and time limit of the kit is measured on `clock`, which must outlive the kit.
  explicit PosixSerialKit(GetEnvFunction get_env = ::getenv, Clock& clock = SystemClock());
  ~PosixSerialKit() override;
  PosixSerialKit(const PosixSerialKit&) = delete;
  PosixSerialKit& operator=(const PosixSerialKit&) = delete;

  // Opening while open closes the present line first.
  void SerialOpen(int16_t port, int16_t& irq, int16_t data_bits, int16_t parity, int16_t stop_bits,
                  int32_t speed, int16_t handshake, int16_t fossil) override;
  // Waits a little (at most 2 s) for queued output to leave a real serial port, restores the
  // original settings, gives up exclusive use and closes what the kit opened.
  void SerialClose() override;
  void SerialFlushInput() override;
  int SerialDataWaiting() override;
  int SerialReadChar() override;
  int SerialSendChar(uint8_t byte) override;
  void SerialSendString(std::string_view text) override;
  // Gathers both when neither needs a filter, the line has no modem-status lines to read and
  // both fit in what is left of the piece.
  bool SerialGather(std::string_view first, std::string_view second) override;
  void SerialSendPending() override;
  std::string SerialBanner() override;
  bool CarrierLostRaised() const override { return raised_; }
  Loss LossCause() const override {
    if (!raised_) return Loss::kNone;
    return device_.stalled() ? Loss::kStalled : Loss::kHangUp;
  }
  // Reads what has arrived into the receive buffer (so a waiting byte no longer wakes a wait)
  // and reports a hang-up or a drop of DCD.
  bool LineLost() override;
  // The line's read descriptor while open and not lost; -1 otherwise, so that a dead line,
  // which would stay readable, cannot make the wait return again and again.
  int WaitFd() const override;
  // Where DCD is read: the time left until the next carrier check is due (0 when due), so the
  // wait ends in time for SerialDataWaiting to look. Otherwise -1.
  // Also, while a filter holds bytes waiting on what comes next, the time left until they are
  // given to the door.
  int WaitTimeoutMs() const override;
  void SetWaitHook(LineWaitHook hook) override { device_.SetWaitHook(std::move(hook)); }
  LineFacts CallerLineFacts() const override { return filters_.Facts(); }
  void SetCallerColour(bool ansi) override { filters_.SetCallerColour(ansi); }

  // How long a send may make no progress before the carrier counts as lost. Default 5 minutes;
  // a valid TARNWICK_SEND_STALL_SECONDS takes its place at each SerialOpen.
  void SetSendTimeoutMs(int timeout_ms) {
    send_timeout_ms_ = timeout_ms;
    device_.set_send_timeout_ms(timeout_ms);
  }
  // How often DCD is read again while the door waits, on lines whose modem-status lines can be
  // read; 0 never. With `every_line` the checks are made on any line (for tests, where no line
  // has modem-status lines). Takes effect at the next SerialOpen. Default 1000 ms.
  void SetCarrierCheckMs(int interval_ms, bool every_line = false) {
    device_.SetCarrierCheckMs(interval_ms, every_line);
  }
  // The descriptors that stand for the stdio line. Default 0 and 1; tests give their own.
  void SetStdioFds(int read_fd, int write_fd) { device_.SetStdioFds(read_fd, write_fd); }

  // Builds each open line's filters in place of BuildLineFilters (for tests); empty: the default.
  using FilterBuilder = std::function<LineFilterStack(LineKind, const GetEnvFunction&)>;
  void SetFilterBuilder(FilterBuilder builder) { filter_builder_ = std::move(builder); }

  // What the last SerialOpen could not do as asked (no device, open failure, a speed not
  // offered, settings the line did not take), in plain words; empty when all went as asked.
  const std::string& SetupNote() const { return device_.note(); }
  // True when carrier is read from DCD on the open line.
  bool HasModemLines() const { return device_.modem_lines(); }

 private:
  // Forgets the last line: note, filters, buffered input and output.
  void ResetLineState();
  // Opens the line and its filters; true when it is open and usable.
  bool OpenLine(int16_t port, int16_t data_bits, int16_t parity, int32_t speed, int16_t handshake,
                int16_t fossil);
  // Reads the caller's bytes through the filters for as long as they ask after the open.
  void SettleFilters();

  // Starts the wait for the rest of what a filter holds, or forgets it when none holds bytes.
  void NoteHold();
  // Gives the door what the filters hold once their time is up.
  void EndHoldWhenDue();
  // Reads what the line has now into the receive buffer, through the filters, and sends their
  // answers; the device notes a hang-up.
  void FillReceiveBuffer();
  void DiscardReceived();
  void DropBeyondReceiveCap();
  // Adds the door's bytes, in the line's own form (through the filters), to what is gathered,
  // writing out every full piece. Returns false once the line is lost or a send was cut short.
  bool GatherForCaller(std::string_view text);
  // Whether `size` more bytes need only be added to what is gathered: the line is not lost,
  // no filter changes them, and they fit in what is left of the piece.
  bool AddsWithoutWriting(size_t size) const;
  // Writes out the gathered bytes; returns false when not all of them went out.
  bool WriteGathered();
  // Writes out what the line takes of the gathered bytes. When it does not take them all (a
  // backlog), waits in steps until the caller has taken some of what the line and the system
  // hold, then lets the door gather that much more (gather_); the rest stays gathered. False
  // when the line is lost or a signal cut the send short (what is gathered is then dropped).
  bool WriteGatheredInSteps();
  // The most one write gives the line in a backlog (0: all there is); none outside one.
  size_t BacklogWriteSize() const;
  // On a terminal, after a write in which the line took `sent` bytes (at `now` on the
  // device's clock): what it takes per step.
  void NoteTaken(size_t sent, int64_t now);
  // In a terminal's backlog, what the door may gather beyond what the line took, at its pace.
  size_t PacedRoom(int64_t now) const;
  // The line took all it was offered: pieces are piece_ again.
  void EndBacklog();
  // Before a local socket's piece is written: it doubles (up to kSendGatherStream) when the
  // caller took some of what the socket held since the last piece went out.
  void GrowPieceWhileCallerKeepsUp();
  // The carrier is found gone (DCD) without a write failing: what is gathered was sent before
  // that, so the line is offered it once, without waiting, and the rest is dropped.
  void LoseCarrierKeepingSent();

  GetEnvFunction get_env_;
  int send_timeout_ms_ = 5 * 60 * 1000;
  LineDevice device_;
  FilterBuilder filter_builder_;
  LineFilterStack filters_;
  int64_t hold_deadline_ms_ = -1;  // when the filters' held bytes go to the door; -1 none
  bool open_ = false;
  bool raised_ = false;
  std::string rx_;  // the caller's data bytes, through the filters
  size_t rx_pos_ = 0;
  size_t piece_ = kSendGather;   // what is written at once while the line keeps up
  size_t gather_ = kSendGather;  // how much is gathered before a write: piece_, or in a backlog
                                 // what is gathered plus what the caller has made room for
  size_t backlog_limit_ = 0;     // in a backlog, the most gathered plus held by the system; else 0
  size_t queued_after_piece_ = 0;  // what a local socket held right after the last piece
  // A terminal's pace: what the line took per step, from samples of all it took (one a step
  // at most) and when it last took anything.
  double taken_per_step_ = kSendGather;
  struct TakenSample {
    int64_t ms;
    size_t taken;
  };
  static constexpr size_t kTakenSamples = 32;
  std::array<TakenSample, kTakenSamples> taken_samples_{};
  size_t samples_ = 0;
  size_t taken_total_ = 0;
  int64_t last_taken_ms_ = 0;
  bool was_full_ = false;  // the line has not taken all it was offered since the open
  GatherBuffer tx_;              // gathered output, in the line's form, about gather_ bytes at most
  std::string filtered_;         // the door's bytes of one send as the filters carry them
};

}  // namespace tarnwick

#endif  // TARNWICK_LINE_POSIX_SERIAL_KIT_H_
