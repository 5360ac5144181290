/*
 * Builds the text of one call's session record as space-separated key=value fields. CallRecordText
 * appends them in a fixed order and leaves out those that do not apply to this kind of end. The
 * helpers choose the end's word and quote free text. Nothing here writes to the log or keeps state
 * between calls.
 */
#include "launch/call_record.h"

#include <string.h>

#include <cctype>
#include <cstdio>

#include "host/signals.h"
#include "line/cp437_unicode.h"

namespace tarnwick {
namespace {

// A text in double quotes for the log; LogSafe later masks control bytes.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    // The added backslash keeps a quote inside the text from reading as its end: a"b becomes
    // "a\"b".
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// A value for the record: bare when it is one word of letters, digits and dashes, else quoted.
std::string RecordValue(const std::string& text) {
  bool word = !text.empty();
  for (char c : text) {
    // The cast matters for bytes above 127: where char is signed they are negative, which isalnum
    // does not accept.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') word = false;
  }
  return word ? text : Quoted(text);
}

}  // namespace

const char* EndName(CallEnd::Kind kind) {
  switch (kind) {
    // Falls out to the final return, so an end never set is recorded as "normal".
    case CallEnd::Kind::kNone: break;
    case CallEnd::Kind::kNormal: return "normal";
    case CallEnd::Kind::kStartupFailure: return "startup-failure";
    case CallEnd::Kind::kCarrierLost: return "carrier-lost";
    case CallEnd::Kind::kTimeExpired: return "time-expired";
    case CallEnd::Kind::kInactive: return "inactive";
    case CallEnd::Kind::kNoInput: return "no-input";
    case CallEnd::Kind::kListError: return "list-error";
    case CallEnd::Kind::kConsoleGone: return "console-gone";
    case CallEnd::Kind::kFault: return "fault";
    case CallEnd::Kind::kInternalFault: return "internal-fault";
    case CallEnd::Kind::kSignal: return "signal";
  }
  return "normal";
}

std::string SignalName(int sig) { return EndingSignalName(sig); }

std::string CallRecordText(const CallFacts& facts) {
  const CallEnd& end = facts.end;
  std::string record =
      "call caller=" + Quoted(Cp437LogText(facts.caller)) + " ended=" + EndName(end.kind);
  // `end.code` has two meanings: an error code for these two kinds, a signal number for kSignal
  // below.
  if (end.kind == CallEnd::Kind::kFault || end.kind == CallEnd::Kind::kListError) {
    record += " code=" + std::to_string(end.code);
  } else if (end.kind == CallEnd::Kind::kStartupFailure) {
    record += " reason=" + Quoted(facts.startup_reason);
  } else if (end.kind == CallEnd::Kind::kSignal) {
    record += " signal=" + SignalName(end.code);
  }
  if (!end.cause.empty()) record += " cause=" + RecordValue(end.cause);
  record += " searches=" + std::to_string(facts.searches);
  record += " charset=" + (facts.charset.empty() ? std::string("cp437") : facts.charset);
  // Rounds to the nearest second, and zero or less gives 0. 3725.5 becomes 3726, printed as
  // 1:02:06; hours do not wrap at 24.
  const long total = facts.seconds > 0 ? static_cast<long>(facts.seconds + 0.5) : 0;
  char length[64];
  std::snprintf(length, sizeof length, " length=%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                total % 60);
  return record + length;
}

}  // namespace tarnwick
