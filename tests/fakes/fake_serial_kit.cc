/*
 * Plays a caller's line in memory: pushed bytes come out one at a time, sent bytes pile up in one
 * string, and a set loss condition can cut the carrier on the way. The loss has two stages: lost_
 * marks the carrier as gone, while raised_ is set only where it is reported, in SerialDataWaiting
 * and SerialSendString.
 */
#include "fakes/fake_serial_kit.h"

namespace tarnwick {

void FakeSerialKit::SerialOpen(int16_t port, int16_t& irq, int16_t data_bits, int16_t parity,
                               int16_t stop_bits, int32_t speed, int16_t handshake,
                               int16_t fossil) {
  open_calls_.push_back({port, irq, data_bits, parity, stop_bits, speed, handshake, fossil});
  open_ = port != 0;
  if (open_ && fossil == 1 && answer_fossil_) irq = 0x1954;
}

void FakeSerialKit::SerialClose() {
  ++close_count_;
  open_ = false;
}

void FakeSerialKit::SerialFlushInput() {
  if (!open_) return;
  ++flush_count_;
  received_.clear();
  if (on_flush_) on_flush_();
}

int FakeSerialKit::SerialDataWaiting() {
  if (!open_) return 0;
  if (received_.empty() && lose_when_empty_) lost_ = true;
  if (lost_) {
    raised_ = true;
    return 0;
  }
  return received_.empty() ? 0 : 1;
}

int FakeSerialKit::SerialReadChar() {
  if (received_.empty()) return 0;
  unsigned char byte = static_cast<unsigned char>(received_.front());
  received_.pop_front();
  return byte;
}

bool FakeSerialKit::SendOne(uint8_t byte) {
  // Checked before the byte for a count of 0, and again after it so that the loss is known as soon
  // as the last allowed byte is out.
  if (lose_after_set_ && sent_.size() >= lose_at_) lost_ = true;
  if (lost_) return false;
  sent_.push_back(static_cast<char>(byte));
  if (lose_after_set_ && sent_.size() >= lose_at_) lost_ = true;
  return true;
}

int FakeSerialKit::SerialSendChar(uint8_t byte) {
  if (!open_) return 1;
  const bool sent = SendOne(byte);
  pushed_ = sent_.size();
  return sent ? 1 : 0;
}

void FakeSerialKit::SerialSendPending() {
  if (!open_) return;
  ++send_pending_count_;
  pushed_ = sent_.size();
}

void FakeSerialKit::SerialSendString(std::string_view text) {
  if (!open_) return;
  for (char c : text) {
    // A loss right after a byte that went out stops the string too: with lose_at_ 5 and 2 sent,
    // "cdefg" ends after "cde".
    if (!SendOne(static_cast<uint8_t>(c)) || lost_) {
      raised_ = true;
      return;
    }
  }
}

}  // namespace tarnwick
