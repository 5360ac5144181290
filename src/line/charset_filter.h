#ifndef TARNWICK_LINE_CHARSET_FILTER_H_
#define TARNWICK_LINE_CHARSET_FILTER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "line/caller_charset.h"
#include "line/cp437_unicode.h"
#include "line/key_sequence_filter.h"
#include "line/line_filter.h"
#include "line/terminal_probe.h"
#include "line/utf8_decoder.h"

namespace tarnwick {

// The caller's character set as a filter of the line (line/caller_charset.h), and what the
// terminal is asked at the start of the call. For kUtf8 the door's bytes go out in UTF-8
// (Utf8Encoder) and the caller's come back as CP437 (Utf8Decoder) with the cursor and function
// keys taken out (KeySequenceFilter). For kCp437 every byte passes both ways. For kAuto the open
// asks the terminal (TerminalProbe) its character set and whether it clears on a form feed; with
// `ask_window_rows` it also asks its window's rows, in the same request. The open waits for the
// answers for at most kProbeWaitMs; the answers, or none (kCp437), decide the rest of the call,
// and the cursor is put back when the wait ends. Keys typed while the door waits for
// the answers reach the door as they came.
//
// The clearing form feed: once the door says the caller has colour, a UTF-8 caller gets
// ESC [H ESC [2J for it, unless the probe found a terminal that clears on a form feed; any other
// caller gets it as ESC [H ESC [2J when the probe found a terminal that does not clear.
//
// On a telnet line whose client must first answer the door's offer (a client still in line
// mode would hold the terminal's answer back until Enter), `negotiating` says whether answers
// are still awaited: the question goes out once it returns false, still within the wait.
class CharsetFilter : public LineFilter {
 public:
  // The longest the open waits for the terminal's answer, the telnet negotiation included.
  static constexpr int kProbeWaitMs = 1200;

  explicit CharsetFilter(CallerCharset setting, bool ask_window_rows = false,
                         std::function<bool()> negotiating = nullptr);

  void Open(std::string& to_caller) override;
  int OpenWaitMs() const override;
  bool Settled() const override;
  void OpenWaitEnded(std::string& to_caller) override;
  void Outgoing(std::string_view text, std::string& out) override;
  // A UTF-8 caller's bytes change on their way out, and a form feed that becomes ESC [H ESC [2J.
  bool ChangesOutgoing() const override {
    return in_use_ == CallerCharset::kUtf8 || clear_form_feed_;
  }
  // Characters, key sequences and the terminal's answer span bytes: a flush must not cut one.
  bool ReadsCommands() const override { return true; }
  void Incoming(std::string_view bytes, std::string& data, std::string& replies) override;
  // The character set in use, and the window's rows when the terminal's report gave them and
  // no filter below knew them (telnet's NAWS comes first).
  void AddFacts(LineFacts& facts) const override;
  void SetCallerColour(bool ansi) override;
  int HoldingMs() const override;
  void HoldOver(std::string& data) override;

  // The character set in use: the setting, or for kAuto what the probe decided (kCp437 until
  // it has).
  CallerCharset InUse() const { return in_use_; }

 private:
  void SendRequestOnce(std::string& to_caller);
  void Decode(std::string_view bytes, std::string& data);
  // Decides how the form feed goes out, from the caller's colour and the probe's verdict.
  void ChooseClearing();

  CallerCharset setting_;
  CallerCharset in_use_;
  std::function<bool()> negotiating_;
  bool probing_ = false;          // the open's wait for the answer is on
  bool request_sent_ = false;     // the question went out
  bool ansi_ = false;             // the caller has colour
  bool clear_form_feed_ = false;  // a CP437 caller's form feed goes out as ESC [H ESC [2J
  TerminalProbe probe_;
  Utf8Encoder encoder_;
  Utf8Decoder decoder_;
  KeySequenceFilter keys_;
  std::string scratch_;
};

// How long a held ESC waits for the rest of a key sequence before it is the key ESC. Over a
// network the bytes of one key come in one packet; this leaves room for a slow link.
inline constexpr int kKeySequenceWaitMs = 150;

}  // namespace tarnwick

#endif  // TARNWICK_LINE_CHARSET_FILTER_H_
