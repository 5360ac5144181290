#ifndef TARNWICK_TESTS_FAKES_FAKE_SERIAL_KIT_H_
#define TARNWICK_TESTS_FAKES_FAKE_SERIAL_KIT_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "line/serial_kit.h"

namespace tarnwick {

// A caller's line for the door's tests: records what the door sends and opens, hands out the
// bytes a test pushes, and loses carrier when told to, the way the real kit shows it: the event
// is raised by SerialDataWaiting and SerialSendString, SerialSendChar returns 0 and raises
// nothing. Open from SerialOpen with a port other than 0 until SerialClose; while not open,
// SerialSendString and SerialFlushInput do nothing, SerialSendChar returns 1, SerialDataWaiting
// returns 0 and nothing is recorded as sent. A lost carrier stays lost, reopening included.
class FakeSerialKit : public SerialKit {
 public:
  // The arguments of one SerialOpen call; `irq` as it was handed in.
  struct OpenCall {
    int16_t port;
    int16_t irq;
    int16_t data_bits;
    int16_t parity;
    int16_t stop_bits;
    int32_t speed;
    int16_t handshake;
    int16_t fossil;
  };

  // Bytes the caller "types": SerialDataWaiting/SerialReadChar hand them out in order.
  void PushReceived(std::string_view bytes) {
    received_.insert(received_.end(), bytes.begin(), bytes.end());
  }
  // Whether a FOSSIL open (fossil 1, port not 0) answers 1954h. Default true.
  void SetAnswerFossil(bool answer) { answer_fossil_ = answer; }
  // Carrier drops once `count` more bytes have gone out (0: before the next byte).
  void LoseCarrierAfterSent(size_t count) {
    lose_at_ = sent_.size() + count;
    lose_after_set_ = true;
  }
  // Carrier drops when SerialDataWaiting finds nothing left to hand out.
  void LoseCarrierWhenInputRunsOut(bool lose = true) { lose_when_empty_ = lose; }
  void LoseCarrierNow() { lost_ = true; }
  // What LossCause answers once the carrier is raised lost (default: a hang-up).
  void SetLossCause(Loss loss) { loss_ = loss; }
  // Called at the end of every SerialFlushInput of an open kit, after the bytes are discarded,
  // so a test can push what the caller types after the door flushed.
  void SetOnFlush(std::function<void()> on_flush) { on_flush_ = std::move(on_flush); }
  void SetWaitFd(int fd) { wait_fd_ = fd; }
  // What WaitTimeoutMs answers while open (-1: no limit, the default).
  void SetWaitTimeoutMs(int timeout_ms) { wait_timeout_ms_ = timeout_ms; }
  // What CallerLineFacts answers (a window size, a character set); default: nothing known.
  void SetCallerLineFacts(const LineFacts& facts) { facts_ = facts; }

  const std::string& sent() const { return sent_; }
  // Bytes sent with SerialSendString since the last SerialSendPending (which the real kit may
  // still hold back); SerialSendChar writes through.
  size_t unpushed() const { return sent_.size() - pushed_; }
  int send_pending_count() const { return send_pending_count_; }
  const std::vector<OpenCall>& open_calls() const { return open_calls_; }
  int close_count() const { return close_count_; }
  int flush_count() const { return flush_count_; }
  bool is_open() const { return open_; }
  bool carrier_lost() const { return lost_; }
  size_t received_left() const { return received_.size(); }

  void SerialOpen(int16_t port, int16_t& irq, int16_t data_bits, int16_t parity, int16_t stop_bits,
                  int32_t speed, int16_t handshake, int16_t fossil) override;
  void SerialClose() override;
  void SerialFlushInput() override;
  int SerialDataWaiting() override;
  int SerialReadChar() override;
  int SerialSendChar(uint8_t byte) override;
  void SerialSendString(std::string_view text) override;
  void SerialSendPending() override;
  std::string SerialBanner() override { return "Fake serial kit"; }
  bool CarrierLostRaised() const override { return raised_; }
  Loss LossCause() const override { return raised_ ? loss_ : Loss::kNone; }
  bool LineLost() override { return open_ && (lost_ || (lose_when_empty_ && received_.empty())); }
  int WaitFd() const override { return open_ ? wait_fd_ : -1; }
  int WaitTimeoutMs() const override { return open_ ? wait_timeout_ms_ : -1; }
  LineFacts CallerLineFacts() const override { return facts_; }

 private:
  // Sends one byte unless the carrier is gone; returns whether it went out.
  bool SendOne(uint8_t byte);

  std::string sent_;
  std::deque<char> received_;
  std::vector<OpenCall> open_calls_;
  bool answer_fossil_ = true;
  bool lose_after_set_ = false;
  size_t lose_at_ = 0;
  bool lose_when_empty_ = false;
  std::function<void()> on_flush_;
  int wait_fd_ = -1;
  int wait_timeout_ms_ = -1;
  LineFacts facts_;
  bool open_ = false;
  bool lost_ = false;
  bool raised_ = false;
  Loss loss_ = Loss::kHangUp;
  size_t pushed_ = 0;
  int send_pending_count_ = 0;
  int close_count_ = 0;
  int flush_count_ = 0;
};

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_FAKES_FAKE_SERIAL_KIT_H_
