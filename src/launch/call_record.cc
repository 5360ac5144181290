#include "launch/call_record.h"

#include <string.h>

#include <cstdio>

namespace tarnwick {
namespace {

// A text in double quotes for the log; LogSafe later masks control bytes.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

const char* EndName(CallEnd::Kind kind) {
  switch (kind) {
    case CallEnd::Kind::kNone: break;
    case CallEnd::Kind::kNormal: return "normal";
    case CallEnd::Kind::kStartupFailure: return "startup-failure";
    case CallEnd::Kind::kCarrierLost: return "carrier-lost";
    case CallEnd::Kind::kTimeExpired: return "time-expired";
    case CallEnd::Kind::kInactive: return "inactive";
    case CallEnd::Kind::kConsoleGone: return "console-gone";
    case CallEnd::Kind::kFault: return "fault";
    case CallEnd::Kind::kInternalFault: return "internal-fault";
    case CallEnd::Kind::kSignal: return "signal";
  }
  return "normal";
}

std::string SignalName(int sig) {
  const char* name = sigabbrev_np(sig);
  return name ? std::string("SIG") + name : std::to_string(sig);
}

std::string CallRecordText(const CallFacts& facts) {
  const CallEnd& end = facts.end;
  std::string record = "call caller=" + Quoted(facts.caller) + " ended=" + EndName(end.kind);
  if (end.kind == CallEnd::Kind::kFault) {
    record += " code=" + std::to_string(end.code);
  } else if (end.kind == CallEnd::Kind::kStartupFailure) {
    record += " reason=" + Quoted(facts.startup_reason);
  } else if (end.kind == CallEnd::Kind::kSignal) {
    record += " signal=" + SignalName(end.code);
  }
  const long total = facts.seconds > 0 ? static_cast<long>(facts.seconds + 0.5) : 0;
  char length[64];
  std::snprintf(length, sizeof length, " length=%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                total % 60);
  return record + length;
}

}  // namespace tarnwick
