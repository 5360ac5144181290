#ifndef TARNWICK_LAUNCH_CALL_RECORD_H_
#define TARNWICK_LAUNCH_CALL_RECORD_H_

#include <string>

#include "base/call_phase.h"

namespace tarnwick {

// What the session record of one call says.
struct CallFacts {
  std::string caller;          // the caller's name as the door used it
  CallEnd end;                 // how the call ended
  std::string startup_reason;  // a start-up failure's reason in words
  double seconds = 0;          // how long the call took
};

// The record's text, without the log's timestamp, node and process id:
//   call caller="Ann Smith" ended=normal length=0:01:05
std::string CallRecordText(const CallFacts& facts);

// The record's word for how a call ended: "normal", "carrier-lost", ...
const char* EndName(CallEnd::Kind kind);

// "SIGTERM" for 15; the number for a signal the C library has no name for.
std::string SignalName(int sig);

}  // namespace tarnwick

#endif  // TARNWICK_LAUNCH_CALL_RECORD_H_
