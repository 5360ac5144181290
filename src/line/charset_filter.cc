/*
 * Converts between the door's bytes and the caller's character set in both directions. With the
 * automatic setting, Open starts a wait during which incoming bytes run through the probe, and
 * OpenWaitEnded then fixes in_use_ from the verdict. The question goes out at most once, from Open
 * or from a later Incoming when negotiation held it back.
 */
#include "line/charset_filter.h"

#include <utility>

namespace tarnwick {

CharsetFilter::CharsetFilter(CallerCharset setting, std::function<bool()> negotiating)
    : setting_(setting),
      in_use_(setting == CallerCharset::kAuto ? CallerCharset::kCp437 : setting),
      negotiating_(std::move(negotiating)) {}

void CharsetFilter::Open(std::string& to_caller) {
  if (setting_ != CallerCharset::kAuto) return;
  probing_ = true;
  if (!negotiating_ || !negotiating_()) SendRequestOnce(to_caller);
}

void CharsetFilter::SendRequestOnce(std::string& to_caller) {
  if (request_sent_) return;
  request_sent_ = true;
  to_caller += CharsetProbe::Request();
}

int CharsetFilter::OpenWaitMs() const { return probing_ ? kProbeWaitMs : 0; }

bool CharsetFilter::Settled() const { return !probing_ || probe_.Answered(); }

void CharsetFilter::OpenWaitEnded(std::string& to_caller) {
  if (!probing_) return;
  probing_ = false;
  in_use_ = probe_.Verdict();
  // If the question never went out there is nothing on the screen to wipe.
  if (request_sent_) to_caller += CharsetProbe::Blanking();
}

void CharsetFilter::Outgoing(std::string_view text, std::string& out) {
  if (in_use_ == CallerCharset::kUtf8) {
    encoder_.Encode(text, out);
  } else {
    out.append(text);
  }
}

void CharsetFilter::Incoming(std::string_view bytes, std::string& data, std::string& replies) {
  // Tests the setting rather than in_use_, so the probe keeps filtering after the verdict.
  if (setting_ != CallerCharset::kAuto) {
    Decode(bytes, data);
    return;
  }
  // The telnet client has answered the offer: the question can go out.
  if (probing_ && !request_sent_ && (!negotiating_ || !negotiating_())) SendRequestOnce(replies);
  // The terminal's answer is taken out whenever it comes, so a late one is no keys either.
  scratch_.clear();
  probe_.Feed(bytes, scratch_);
  Decode(scratch_, data);
}

void CharsetFilter::Decode(std::string_view bytes, std::string& data) {
  if (in_use_ != CallerCharset::kUtf8) {
    data.append(bytes);
    return;
  }
  std::string cp437;
  decoder_.Feed(bytes, cp437);
  // The key filter takes decoded bytes, so it must come after the decoder.
  keys_.Feed(cp437, data);
}

int CharsetFilter::HoldingMs() const {
  // The || binds tighter than the ?:, so either holder alone asks for the wait.
  return keys_.Pending() || probe_.Holding() ? kKeySequenceWaitMs : 0;
}

void CharsetFilter::HoldOver(std::string& data) {
  // The probe's bytes have not reached the key filter yet, so they are released first. If the key
  // filter then holds an ESC from them, the call below settles it without a second wait.
  if (probe_.Holding()) {
    std::string released;
    probe_.Release(released);
    Decode(released, data);
  }
  keys_.TimeoutPassed(data);
}

void CharsetFilter::AddFacts(LineFacts& facts) const { facts.charset = CallerCharsetName(in_use_); }

}  // namespace tarnwick
