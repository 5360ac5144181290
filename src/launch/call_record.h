#ifndef TARNWICK_LAUNCH_CALL_RECORD_H_
#define TARNWICK_LAUNCH_CALL_RECORD_H_

#include <string>

#include "base/call_phase.h"

namespace tarnwick {

// What the session record of one call says.
struct CallFacts {
  std::string caller;          // the caller's name as the door used it (CP437 bytes)
  CallEnd end;                 // how the call ended
  std::string startup_reason;  // a start-up failure's reason in words
  int searches = 0;            // the searches the caller ran
  std::string charset;         // the caller's character set; "" is the door's own, cp437
  double seconds = 0;          // how long the call took
};

// The record's text, without the log's timestamp, node and process id:
//   call caller="Ann Smith" ended=carrier-lost cause=hang-up searches=2 charset=cp437
//   length=0:01:05
// (one line). The end's code or reason, or the signal, follows `ended=`; `cause=` where the end
// has one: a bare word (hang-up, stalled, cannot-open, sysop, SIGHUP), or a text in quotes.
std::string CallRecordText(const CallFacts& facts);

// The record's word for how a call ended: "normal", "carrier-lost", ...
const char* EndName(CallEnd::Kind kind);

// "SIGTERM" for 15; the number for a signal the C library has no name for.
std::string SignalName(int sig);

}  // namespace tarnwick

#endif  // TARNWICK_LAUNCH_CALL_RECORD_H_
