#include "line/line_filters.h"

#include <algorithm>

#include "line/charset_filter.h"
#include "line/cr_nul_filter.h"
#include "line/page_length_setting.h"
#include "line/telnet_codec.h"

namespace tarnwick {

void LineFilterStack::Open(std::string& to_device) {
  std::string own;
  for (size_t i = 0; i < filters_.size(); ++i) {
    own.clear();
    filters_[i]->Open(own);
    SendBelow(i, own, to_device);
  }
  NoteChanges();
}

int LineFilterStack::OpenWaitMs() const {
  int wait = 0;
  // The filters settle during the same wait, so the times are not added up: 300 and 1000 give
  // 1000.
  for (const auto& filter : filters_) wait = std::max(wait, filter->OpenWaitMs());
  return wait;
}

bool LineFilterStack::Settled() const {
  return std::all_of(filters_.begin(), filters_.end(),
                     [](const auto& filter) { return filter->Settled(); });
}

void LineFilterStack::OpenWaitEnded(std::string& to_device) {
  std::string own;
  for (size_t i = 0; i < filters_.size(); ++i) {
    own.clear();
    filters_[i]->OpenWaitEnded(own);
    SendBelow(i, own, to_device);
  }
  NoteChanges();
}

void LineFilterStack::NoteChanges() {
  changes_outgoing_ = std::any_of(filters_.begin(), filters_.end(),
                                  [](const auto& filter) { return filter->ChangesOutgoing(); });
}

bool LineFilterStack::ReadsCommands() const {
  return std::any_of(filters_.begin(), filters_.end(),
                     [](const auto& filter) { return filter->ReadsCommands(); });
}

void LineFilterStack::Outgoing(std::string_view text, std::string& out) {
  // The filters that change the bytes, top down; the last of them writes into `out`.
  size_t lowest = filters_.size();
  for (size_t i = 0; i < filters_.size() && lowest == filters_.size(); ++i) {
    if (filters_[i]->ChangesOutgoing()) lowest = i;
  }
  if (lowest == filters_.size()) {
    out.append(text);
    return;
  }
  std::string_view from = text;
  int next = 0;  // the scratch buffer the next filter writes into, never the one it reads
  // With three filters that all change bytes, filter 2 writes scratch_[0], filter 1 reads that and
  // writes scratch_[1], and filter 0 reads that and writes `out`.
  for (size_t i = filters_.size(); i-- > lowest;) {
    if (!filters_[i]->ChangesOutgoing()) continue;
    std::string& into = i == lowest ? out : scratch_[next];
    if (i != lowest) {
      // Filters append, so a reused buffer must be emptied first; `out` is left alone because it
      // may already hold the caller's bytes.
      into.clear();
      next ^= 1;
    }
    filters_[i]->Outgoing(from, into);
    from = into;
  }
}

void LineFilterStack::Incoming(std::string_view bytes, std::string& data, std::string& to_device) {
  if (filters_.empty()) {
    data.append(bytes);
    return;
  }
  std::string replies;
  std::string_view from = bytes;
  for (size_t i = 0; i < filters_.size(); ++i) {
    const bool top = i + 1 == filters_.size();
    std::string& into = top ? data : scratch_[i % 2];
    if (!top) into.clear();
    replies.clear();
    filters_[i]->Incoming(from, into, replies);
    if (!replies.empty()) SendBelow(i, replies, to_device);
    from = into;
  }
  NoteChanges();
}

void LineFilterStack::SendBelow(size_t from, std::string_view bytes, std::string& to_device) {
  if (bytes.empty()) return;
  if (from == 0) {
    to_device.append(bytes);
    return;
  }
  // The scratch buffers belong to a pass that is under way: these bytes get their own.
  std::string carried(bytes), next;
  // Visits from - 1 down to 0; the filter that made the bytes does not see them again.
  for (size_t i = from; i-- > 0;) {
    next.clear();
    filters_[i]->Outgoing(carried, next);
    carried.swap(next);
  }
  to_device += carried;
}

int LineFilterStack::HoldingMs() const {
  int hold = 0;
  for (const auto& filter : filters_) {
    const int ms = filter->HoldingMs();
    // Zero means nothing is held, so it must not win the minimum: 0, 50 and 20 give 20.
    if (ms > 0 && (hold == 0 || ms < hold)) hold = ms;
  }
  return hold;
}

void LineFilterStack::HoldOver(std::string& data, std::string& to_device) {
  for (size_t i = 0; i < filters_.size(); ++i) {
    if (filters_[i]->HoldingMs() <= 0) continue;
    std::string released;
    filters_[i]->HoldOver(released);
    PassAbove(i, released, data, to_device);
  }
  NoteChanges();
}

void LineFilterStack::PassAbove(size_t from, std::string_view bytes, std::string& data,
                                std::string& to_device) {
  std::string carried(bytes), next, replies;
  for (size_t i = from + 1; i < filters_.size() && !carried.empty(); ++i) {
    next.clear();
    replies.clear();
    filters_[i]->Incoming(carried, next, replies);
    // Answers are sent even when the filter passes nothing up, before the loop stops on empty
    // `carried`.
    SendBelow(i, replies, to_device);
    carried.swap(next);
  }
  data += carried;
}

LineFacts LineFilterStack::Facts() const {
  LineFacts facts;
  // Filters write into one struct from the bottom up, so the upper one's value stands if two set
  // the same field.
  for (const auto& filter : filters_) filter->AddFacts(facts);
  return facts;
}

void LineFilterStack::SetCallerColour(bool ansi) {
  for (const auto& filter : filters_) filter->SetCallerColour(ansi);
  NoteChanges();
}

namespace {

// Which ways of speaking telnet a kind of line may carry.
struct TelnetRoles {
  bool server;       // the door is the telnet server (kTelnetServer)
  bool answer_only;  // the board negotiated already; the door only answers (kTelnetAnswerOnly)
};

TelnetRoles TelnetRolesOf(LineKind kind) {
  switch (kind) {
    // A device is a modem or a serial cable: never telnet. No line: nothing to speak.
    case LineKind::kNone:
    case LineKind::kDevice: return {false, false};
    // A line the board hands over may be its telnet caller, negotiated by either.
    case LineKind::kStdio:
    case LineKind::kDescriptor: return {true, true};
    // A board the door connects to is plain unless the door is told to be its telnet server.
    case LineKind::kTcp: return {true, false};
  }
  return {false, false};
}

}  // namespace

LineFilterStack BuildLineFilters(LineKind kind, const GetEnvFunction& get_env) {
  LineFilterStack stack;
  const char* telnet = get_env ? get_env(kTelnetVariable) : nullptr;
  const std::string_view value = telnet != nullptr ? telnet : "";
  const TelnetRoles roles = TelnetRolesOf(kind);
  const bool server = roles.server && value == kTelnetServer;
  const bool answering = roles.answer_only && value == kTelnetAnswerOnly;
  const TelnetCodec* telnet_codec = nullptr;
  if (server || answering) {
    auto codec =
        std::make_unique<TelnetCodec>(server ? TelnetRole::kServer : TelnetRole::kAnswerOnly);
    telnet_codec = codec.get();
    stack.Push(std::move(codec));
  } else {
    stack.Push(std::make_unique<CrNulFilter>());
  }
  const CallerCharset charset =
      ReadCharsetSetting(get_env ? get_env(kCharsetVariable) : nullptr).charset;
  // The page fits the caller's window: the terminal is asked its rows, for a line that brings
  // no NAWS.
  const bool window =
      ParsePageLengthSetting(get_env ? get_env(kPageLengthVariable) : nullptr).kind ==
      PageLengthSetting::Kind::kWindow;
  if (charset != CallerCharset::kCp437 || window) {
    // On a line where the door is the telnet server the question waits for the client to
    // answer the door's offer: a client still in line mode would hold the answer back.
    std::function<bool()> negotiating;
    if (telnet_codec != nullptr) {
      negotiating = [telnet_codec] { return telnet_codec->OffersPending(); };
    }
    stack.Push(std::make_unique<CharsetFilter>(charset, window, std::move(negotiating)));
  }
  return stack;
}

}  // namespace tarnwick
