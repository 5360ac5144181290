#include "line/posix_serial_kit.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "host/setting_number.h"
#include "host/signals.h"
#include "log/session_log.h"

namespace tarnwick {
namespace {

constexpr int16_t kFossilAnswer = 0x1954;
// Behind a caller who takes output more slowly than the door makes it, a send waits at most
// this long before the door goes on with as much as the caller took meanwhile, so the local
// screen keeps moving in small steps.
constexpr int kSendStepMs = 50;
// The least a terminal is written in at a time in a backlog.
constexpr size_t kTerminalWriteLeast = 256;
// How far a terminal's backlog may run ahead of what the line took, at the pace it took it.
constexpr size_t kPacedAhead = 2 * PosixSerialKit::kSendGather;
// The most gathered in a backlog (the system's buffers hold the rest).
constexpr size_t kBacklogGatherCap = 4 * PosixSerialKit::kSendGatherStream;
constexpr int kCloseDrainMs = 2000;
constexpr size_t kReadChunk = 512;
constexpr int kFlushReadLimit = 64;  // reads of kReadChunk: a flush discards what is there now
// Reads of kReadChunk one input check makes while they hold nothing for the door (only telnet
// negotiation, say).
constexpr int kNegotiationReadLimit = 64;

// What a FOSSIL open that gets no answer leaves in the interrupt-line word: anything but 1954h.
constexpr int16_t kFossilNoAnswer = 0;

// The send stall bound a TARNWICK_SEND_STALL_SECONDS value gives, in milliseconds: a number of
// seconds above 0 (fractions allowed, at most a day); -1 for anything else.
int SendStallMsFromText(const char* text) {
  double seconds = 0;
  if (!SettingNumber(text, seconds) || !(seconds > 0) || seconds > 86400) return -1;
  return std::max(1, static_cast<int>(seconds * 1000.0));
}

}  // namespace

PosixSerialKit::PosixSerialKit(GetEnvFunction get_env, Clock& clock)
    : get_env_(std::move(get_env)), device_(clock) {}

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
  if (!SetupNote().empty()) SessionNote("serial line: " + SetupNote());
}

void PosixSerialKit::ResetLineState() {
  device_.ClearNote();
  hold_deadline_ms_ = -1;
  filters_ = LineFilterStack();
  DiscardReceived();
  tx_.Clear();
}

bool PosixSerialKit::OpenLine(int16_t port, int16_t data_bits, int16_t parity, int32_t speed,
                              int16_t handshake, int16_t fossil) {
  ResetLineState();
  open_ = true;
  const int stall_ms = SendStallMsFromText(get_env_ ? get_env_(kSendStallVariable) : nullptr);
  if (stall_ms > 0) send_timeout_ms_ = stall_ms;
  device_.set_send_timeout_ms(send_timeout_ms_);
  const std::string path = SerialDevicePath(port, get_env_);
  LineRequest request;
  request.speed = speed;
  request.data_bits = data_bits;
  request.parity = parity;
  request.handshake = handshake;
  request.fossil = fossil == 1;
  device_.Open(path, request);
  if (path.empty()) device_.AddNote("port " + std::to_string(port) + " names no device");
  if (device_.lost()) return false;

  switch (device_.write_side()) {
    case LineDevice::WriteSide::kTerminal: piece_ = kSendGather; break;
    case LineDevice::WriteSide::kLocalSocket: piece_ = kSendPieceStart; break;
    case LineDevice::WriteSide::kSocket:
    case LineDevice::WriteSide::kPipe:
    case LineDevice::WriteSide::kOther: piece_ = kSendGatherStream; break;
  }
  queued_after_piece_ = 0;
  taken_per_step_ = static_cast<double>(piece_);
  taken_total_ = 0;
  samples_ = 0;
  was_full_ = false;
  EndBacklog();
  filters_ = filter_builder_ ? filter_builder_(LineKindOf(path), get_env_)
                             : BuildLineFilters(LineKindOf(path), get_env_);
  std::string opening;
  filters_.Open(opening);
  if (!opening.empty()) device_.Send(opening.data(), opening.size());
  if (!device_.lost()) SettleFilters();
  if (device_.lost()) {
    device_.AddNote(path + ": the caller's end is gone");
    return false;
  }
  return true;
}

void PosixSerialKit::SettleFilters() {
  const int wait_ms = filters_.OpenWaitMs();
  if (wait_ms <= 0) return;
  const int64_t deadline = device_.NowMs() + wait_ms;
  while (!filters_.Settled() && !device_.lost()) {
    // Time up, a signal, or the sysop's hang-up ends it.
    if (device_.WaitOn(device_.read_fd(), POLLIN, deadline) != LineDevice::Waited::kReady) break;
    FillReceiveBuffer();
  }
  std::string closing;
  filters_.OpenWaitEnded(closing);
  if (!closing.empty() && !device_.lost()) {
    tx_.Append(closing);
    WriteGathered();
  }
}

void PosixSerialKit::SerialClose() {
  if (!open_) return;
  // What is still gathered goes out first, within the time the close gives queued output.
  if (!device_.lost() && !tx_.empty()) {
    device_.Send(tx_.data(), tx_.size(), device_.NowMs() + kCloseDrainMs);
  }
  tx_.Release();
  device_.Close(kCloseDrainMs);
  open_ = false;
  DiscardReceived();
}

void PosixSerialKit::SerialFlushInput() {
  if (!open_) return;
  DiscardReceived();
  if (device_.lost()) return;
  // A filtered line's queue may end inside a command: it is read away through the filters,
  // which keep their place in it, rather than thrown away.
  if (!filters_.ReadsCommands()) device_.FlushQueuedInput();
  // Pipes and sockets have no input queue to flush: read away what has arrived.
  for (int i = 0; i < kFlushReadLimit && !device_.lost(); ++i) {
    FillReceiveBuffer();
    bool got_any = !rx_.empty();
    DiscardReceived();
    if (!got_any) break;
  }
}

int PosixSerialKit::SerialDataWaiting() {
  if (!open_) return 0;
  device_.CarrierChecked();
  if (!device_.lost() && device_.CarrierGone()) device_.MarkLost();
  if (!device_.lost() && rx_pos_ == rx_.size()) FillReceiveBuffer();
  if (!device_.lost() && rx_pos_ == rx_.size()) EndHoldWhenDue();
  if (device_.lost()) {
    raised_ = true;
    return 0;
  }
  return rx_pos_ < rx_.size() ? 1 : 0;
}

bool PosixSerialKit::LineLost() {
  if (!open_) return false;
  device_.CarrierChecked();
  if (!device_.lost() && device_.CarrierGone()) device_.MarkLost();
  if (!device_.lost()) FillReceiveBuffer();
  return device_.lost();
}

void PosixSerialKit::FillReceiveBuffer() {
  if (rx_pos_ == rx_.size()) {
    DiscardReceived();
  } else if (rx_pos_ >= kReceiveCap) {
    rx_.erase(0, rx_pos_);
    rx_pos_ = 0;
  }
  // Bytes a filter held past their time are what they are before anything newer is read: a
  // key that comes after a cut-short sequence is never taken as its rest.
  EndHoldWhenDue();
  const size_t had = rx_.size();
  // A read may hold nothing for the door (telnet negotiation only); reading on until data comes
  // or the line is empty means a line that stays readable always has data for the door.
  for (int reads = 0; reads < kNegotiationReadLimit; ++reads) {
    char chunk[kReadChunk];
    const size_t got = device_.Read(chunk, sizeof chunk);
    if (got == 0) return;  // nothing more now, or the line is lost
    if (filters_.empty()) {
      rx_.append(chunk, got);
      DropBeyondReceiveCap();
      return;
    }
    std::string replies;
    filters_.Incoming(std::string_view(chunk, got), rx_, replies);
    NoteHold();
    DropBeyondReceiveCap();
    // The filters' answers go out now, behind what the door has sent; a line that cannot take
    // them is lost (the device says).
    if (!replies.empty()) {
      tx_.Append(replies);
      WriteGathered();
    }
    if (device_.lost() || rx_.size() > had) return;
  }
}

void PosixSerialKit::NoteHold() {
  const int hold_ms = filters_.HoldingMs();
  hold_deadline_ms_ = hold_ms > 0 ? device_.NowMs() + hold_ms : -1;
}

void PosixSerialKit::EndHoldWhenDue() {
  if (hold_deadline_ms_ < 0 || device_.NowMs() < hold_deadline_ms_) return;
  hold_deadline_ms_ = -1;
  std::string replies;
  filters_.HoldOver(rx_, replies);
  NoteHold();
  if (!replies.empty()) {
    tx_.Append(replies);
    WriteGathered();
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
  if (!device_.lost() && device_.CarrierGone()) LoseCarrierKeepingSent();
  // Most strings of a listing need no filter and fit in what is left of the piece: they are
  // only added.
  if (AddsWithoutWriting(text.size())) {
    tx_.Append(text);
    return;
  }
  GatherForCaller(text);
  if (device_.lost()) raised_ = true;
}

bool PosixSerialKit::SerialGather(std::string_view first, std::string_view second) {
  // SerialSendString's first look for each, which finds nothing on a line whose carrier is not
  // read from DCD, and its fast path for both.
  if (!open_ || device_.modem_lines() || !AddsWithoutWriting(first.size() + second.size())) {
    return false;
  }
  tx_.Append(first);
  tx_.Append(second);
  return true;
}

bool PosixSerialKit::AddsWithoutWriting(size_t size) const {
  return !device_.lost() && !filters_.ChangesOutgoing() && tx_.capacity() >= gather_ &&
         tx_.size() + size < gather_;
}

void PosixSerialKit::SerialSendPending() {
  // What a caller takes after the wait that comes now is not known yet.
  if (device_.write_side() == LineDevice::WriteSide::kLocalSocket) {
    piece_ = kSendPieceStart;
    queued_after_piece_ = 0;
    if (backlog_limit_ == 0) gather_ = piece_;
  }
  if (!open_ || tx_.empty()) return;
  WriteGathered();
  if (device_.lost()) raised_ = true;
}

bool PosixSerialKit::GatherForCaller(std::string_view text) {
  if (device_.lost()) return false;
  if (filters_.ChangesOutgoing()) {
    // One buffer for every send, so a filtered listing costs no allocation per string.
    filtered_.clear();
    filters_.Outgoing(text, filtered_);
    text = filtered_;
  }
  tx_.Reserve(gather_);
  while (!text.empty()) {
    const size_t take = std::min(gather_ - std::min(gather_, tx_.size()), text.size());
    tx_.Append(text.substr(0, take));
    text.remove_prefix(take);
    if (tx_.size() >= gather_ && !WriteGatheredInSteps()) return false;
  }
  return true;
}

bool PosixSerialKit::WriteGathered() {
  if (!device_.lost() && device_.CarrierGone()) LoseCarrierKeepingSent();
  const bool all = device_.Send(tx_.data(), tx_.size()) == tx_.size() && !device_.lost();
  tx_.Clear();
  EndBacklog();
  return all;
}

bool PosixSerialKit::WriteGatheredInSteps() {
  if (!device_.lost() && device_.CarrierGone()) LoseCarrierKeepingSent();
  const bool socket = device_.write_side() == LineDevice::WriteSide::kLocalSocket;
  if (backlog_limit_ == 0 && socket) GrowPieceWhileCallerKeepsUp();
  for (;;) {
    // Outside a backlog the line is offered the bytes once, without waiting: when it does not
    // take them all it is full now, and what the caller takes from now on makes room.
    const int64_t step_end = device_.NowMs() + (backlog_limit_ == 0 ? 0 : kSendStepMs);
    size_t sent = 0;
    int64_t now = 0;
    const LineDevice::Stepped stepped =
        device_.SendStep(tx_.data(), tx_.size(), BacklogWriteSize(), step_end, sent, now);
    tx_.EraseFront(sent);
    if (stepped != LineDevice::Stepped::kLost) NoteTaken(sent, now);
    if (stepped == LineDevice::Stepped::kLost || stepped == LineDevice::Stepped::kSignal) {
      tx_.Clear();
      return false;
    }
    // A caller who took two pieces in one step keeps up better than the pieces say.
    if (socket && sent >= 2 * piece_) piece_ = std::min(2 * piece_, kSendGatherStream);
    if (stepped == LineDevice::Stepped::kAllSent) {
      EndBacklog();
      // Looked at only while the pieces may still grow: a caller who keeps up costs no more.
      if (socket && piece_ < kSendGatherStream) queued_after_piece_ = device_.Queued();
      return true;
    }
    const size_t ahead = tx_.size() + device_.Queued();
    if (backlog_limit_ == 0) {
      // The line is full. From now on the door gathers only as much as the caller takes.
      backlog_limit_ = ahead;
      if (!was_full_) {
        was_full_ = true;
        last_taken_ms_ = now;
      }
      continue;
    }
    const size_t allowed = backlog_limit_ + PacedRoom(now);
    if (ahead < allowed) {
      gather_ = std::min(kBacklogGatherCap, tx_.size() + (allowed - ahead));
      return true;
    }
  }
}

size_t PosixSerialKit::BacklogWriteSize() const {
  if (backlog_limit_ == 0) return 0;
  switch (device_.write_side()) {
    // Its room comes back a write at a time.
    case LineDevice::WriteSide::kLocalSocket: return piece_;
    // A terminal takes a small write as soon as it has room for it, a large one only once it
    // has room for much: the writes are what the caller takes in a step.
    case LineDevice::WriteSide::kTerminal:
      return std::clamp(static_cast<size_t>(taken_per_step_), kTerminalWriteLeast, piece_);
    // A pipe's room comes back a page at a time whatever was written; a TCP connection counts
    // its queue in bytes.
    case LineDevice::WriteSide::kPipe:
    case LineDevice::WriteSide::kSocket:
    case LineDevice::WriteSide::kOther: return 0;
  }
  return 0;
}

void PosixSerialKit::NoteTaken(size_t sent, int64_t now) {
  // Until the line is first full, it takes what its buffers hold at once: that is no pace.
  if (device_.write_side() != LineDevice::WriteSide::kTerminal || !was_full_) return;
  taken_total_ += sent;
  if (sent > 0) last_taken_ms_ = now;
  // What the line took per step over the last kTakenSamples steps or so, kept from one backlog
  // to the next (which ends, on a pty, each time the line takes a lump).
  const TakenSample& newest = taken_samples_[(samples_ + kTakenSamples - 1) % kTakenSamples];
  if (samples_ == 0 || now - newest.ms >= kSendStepMs) {
    taken_samples_[samples_ % kTakenSamples] = {now, taken_total_};
    ++samples_;
  }
  const TakenSample& oldest = taken_samples_[samples_ > kTakenSamples ? samples_ % kTakenSamples : 0];
  if (now - oldest.ms >= kSendStepMs) {
    taken_per_step_ = static_cast<double>(taken_total_ - oldest.taken) * kSendStepMs /
                      static_cast<double>(now - oldest.ms);
  }
}

size_t PosixSerialKit::PacedRoom(int64_t now) const {
  if (device_.write_side() != LineDevice::WriteSide::kTerminal) return 0;
  // A pty gives its writer room only once its reader has nearly emptied the reader's buffer,
  // a few KB at a time, and says nothing of what was read meanwhile: between those lumps the
  // door goes on at the pace the line has taken, at most kPacedAhead beyond what it took. The
  // pace starts again from each lump, so an average a little too high never adds up.
  const double steps = static_cast<double>(now - last_taken_ms_) / kSendStepMs;
  return std::min(kPacedAhead, static_cast<size_t>(taken_per_step_ * std::max(0.0, steps)));
}

void PosixSerialKit::EndBacklog() {
  backlog_limit_ = 0;
  gather_ = piece_;
}

void PosixSerialKit::GrowPieceWhileCallerKeepsUp() {
  // The caller took all, or some of what the socket held since the last piece went out, which
  // was only the time it took the door to gather this one: a caller that keeps up. (The pieces
  // start again from the smallest before every wait.)
  if (piece_ < kSendGatherStream) {
    const size_t queued = device_.Queued();
    if (queued == 0 || queued < queued_after_piece_) piece_ = std::min(2 * piece_, kSendGatherStream);
  }
  gather_ = piece_;
}

void PosixSerialKit::LoseCarrierKeepingSent() {
  device_.MarkLost();
  device_.SendWhatFits(tx_);
  tx_.Clear();
}

std::string PosixSerialKit::SerialBanner() { return "Tarnwick serial kit for Linux (termios)"; }

int PosixSerialKit::WaitFd() const {
  if (!open_ || device_.lost() || device_.read_fd() < 0) return -1;
  return device_.read_fd();
}

int PosixSerialKit::WaitTimeoutMs() const {
  if (!open_) return -1;
  int timeout = device_.WaitTimeoutMs();
  if (hold_deadline_ms_ >= 0 && !device_.lost()) {
    const int hold_left =
        static_cast<int>(std::clamp<int64_t>(hold_deadline_ms_ - device_.NowMs(), 0, INT_MAX));
    timeout = timeout < 0 ? hold_left : std::min(timeout, hold_left);
  }
  return timeout;
}

}  // namespace tarnwick
