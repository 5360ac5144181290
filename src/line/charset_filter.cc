/*
 * Carries bytes between the door and the caller, changing them to suit the character set in use.
 * Open starts the questions to the terminal, Incoming feeds what comes back to `probe_`, and
 * OpenWaitEnded settles `in_use_` and the form feed from it. When the probe asks, input passes
 * through it first; for UTF-8 it then goes through the decoder and the key filter.
 */
#include "line/charset_filter.h"

#include <cstring>
#include <utility>

namespace tarnwick {
namespace {

// Appends `text` to `out` with every form feed as ESC [H ESC [2J.
void AppendClearingForms(std::string_view text, std::string& out) {
  while (!text.empty()) {
    const void* found = std::memchr(text.data(), '\f', text.size());
    if (found == nullptr) {
      out.append(text);
      return;
    }
    const size_t at = static_cast<size_t>(static_cast<const char*>(found) - text.data());
    out.append(text.data(), at);
    // For "a\fb" the text "a" is already out here; the sequence follows, and the loop goes on with
    // "b".
    out.append(kAnsiClearScreen);
    text.remove_prefix(at + 1);
  }
}

}  // namespace

CharsetFilter::CharsetFilter(CallerCharset setting, bool ask_window_rows,
                             std::function<bool()> negotiating)
    : setting_(setting),
      in_use_(setting == CallerCharset::kAuto ? CallerCharset::kCp437 : setting),
      negotiating_(std::move(negotiating)),
      probe_(setting == CallerCharset::kAuto, ask_window_rows) {}

void CharsetFilter::Open(std::string& to_caller) {
  if (!probe_.Asks()) return;
  probing_ = true;
  // While the negotiation is still on nothing goes out here, and a later Incoming sends the
  // request.
  if (!negotiating_ || !negotiating_()) SendRequestOnce(to_caller);
}

void CharsetFilter::SendRequestOnce(std::string& to_caller) {
  if (request_sent_) return;
  request_sent_ = true;
  to_caller += probe_.Request();
}

int CharsetFilter::OpenWaitMs() const { return probing_ ? kProbeWaitMs : 0; }

bool CharsetFilter::Settled() const { return !probing_ || probe_.Answered(); }

void CharsetFilter::OpenWaitEnded(std::string& to_caller) {
  if (!probing_) return;
  probing_ = false;
  // Only kAuto takes the verdict; a fixed setting stands even if the probe asked something.
  if (setting_ == CallerCharset::kAuto) in_use_ = probe_.Verdict();
  // Must follow the change of `in_use_`, which selects the rule for the form feed.
  ChooseClearing();
  // Nothing is put back when the wait ended before the request went out.
  if (request_sent_) to_caller += probe_.PutBack();
}

void CharsetFilter::SetCallerColour(bool ansi) {
  ansi_ = ansi;
  ChooseClearing();
}

void CharsetFilter::ChooseClearing() {
  const TerminalProbe::FormFeed form_feed = probe_.FormFeedVerdict();
  if (in_use_ == CallerCharset::kUtf8) {
    encoder_.SetClearWithAnsi(ansi_ && form_feed != TerminalProbe::FormFeed::kClears);
    clear_form_feed_ = false;
  } else {
    clear_form_feed_ = ansi_ && form_feed == TerminalProbe::FormFeed::kMoves;
  }
}

void CharsetFilter::Outgoing(std::string_view text, std::string& out) {
  if (in_use_ == CallerCharset::kUtf8) {
    encoder_.Encode(text, out);
  } else if (clear_form_feed_) {
    AppendClearingForms(text, out);
  } else {
    out.append(text);
  }
}

void CharsetFilter::Incoming(std::string_view bytes, std::string& data, std::string& replies) {
  if (!probe_.Asks()) {
    Decode(bytes, data);
    return;
  }
  // The telnet client has answered the offer: the question can go out.
  if (probing_ && !request_sent_ && (!negotiating_ || !negotiating_())) SendRequestOnce(replies);
  // The terminal's answers are taken out whenever they come, so a late one is no keys either.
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
  keys_.Feed(cp437, data);
}

int CharsetFilter::HoldingMs() const {
  return keys_.Pending() || probe_.Holding() ? kKeySequenceWaitMs : 0;
}

void CharsetFilter::HoldOver(std::string& data) {
  if (probe_.Holding()) {
    // The probe's bytes go through Decode before the key filter's timeout: a lone ESC let go here
    // may be held again by `keys_`, and TimeoutPassed then gets its chance to let it out in the
    // same call.
    std::string released;
    probe_.HoldOver(released);
    Decode(released, data);
  }
  keys_.TimeoutPassed(data);
}

void CharsetFilter::AddFacts(LineFacts& facts) const {
  facts.charset = CallerCharsetName(in_use_);
  if (facts.window_rows == 0) facts.window_rows = probe_.WindowRows();
}

}  // namespace tarnwick
