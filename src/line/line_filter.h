#ifndef TARNWICK_LINE_LINE_FILTER_H_
#define TARNWICK_LINE_LINE_FILTER_H_

#include <string>
#include <string_view>

#include "line/line_facts.h"

namespace tarnwick {

// One layer of the caller's line between the door and the device: telnet, a character set,
// the line end. Filters are pure: no I/O and no waiting. Their state carries over from one call
// to the next, so a command or a character split across reads is understood.
//
// The filters of a line form a stack (LineFilterStack): what the door sends passes them from
// the top down to the device, what the caller sends passes them from the device up to the door.
// Bytes a filter sends of its own accord (an opening offer, a probe, an answer to the caller's
// client) go down through the filters below it only.
class LineFilter {
 public:
  virtual ~LineFilter() = default;

  // The line has just opened: appends what the filter sends first (an offer, a probe) to
  // `to_caller`. Filters are opened from the bottom up.
  virtual void Open(std::string& to_caller) { (void)to_caller; }
  // After the open, how long in milliseconds the line may read the caller's bytes (through the
  // stack) before the door goes on, so that the filter can settle (take a probe's answer); 0 for
  // no wait. The wait ends early once every filter is Settled().
  virtual int OpenWaitMs() const { return 0; }
  virtual bool Settled() const { return true; }
  // The open wait is over (settled or not): appends what the filter still sends (blanking a
  // probe) to `to_caller`.
  virtual void OpenWaitEnded(std::string& to_caller) { (void)to_caller; }

  // The door's bytes on their way down: appends them, as the filter carries them, to `out`.
  virtual void Outgoing(std::string_view text, std::string& out) { out.append(text); }
  // False for a filter whose Outgoing passes every byte as it is, so the stack can skip it. The
  // answer may change only in Open, OpenWaitEnded, Incoming, HoldOver and SetCallerColour
  // (the stack takes it again after those).
  virtual bool ChangesOutgoing() const { return true; }
  // The caller's bytes on their way up: appends the bytes for the door to `data` and what the
  // filter answers the caller's end at once (sent behind what the door has sent) to `replies`.
  virtual void Incoming(std::string_view bytes, std::string& data, std::string& replies) {
    (void)replies;
    data.append(bytes);
  }

  // True for a filter that finds commands or sequences in the caller's bytes: the line's input
  // queue is then never thrown away, since that could cut one in half; a flush reads it away
  // through the filters instead.
  virtual bool ReadsCommands() const { return false; }

  // How long, in milliseconds from the last bytes it was given, the filter wants to hold bytes
  // for the door that wait on what comes next (a lone ESC that may begin a key's sequence); 0
  // while it holds none. When that time passes with nothing more, HoldOver is called.
  virtual int HoldingMs() const { return 0; }
  // The held bytes' time is up: appends them (or what they stand for) to `data`.
  virtual void HoldOver(std::string& data) { (void)data; }

  // Fills in the facts this filter knows; leaves the others alone.
  virtual void AddFacts(LineFacts& facts) const { (void)facts; }

  // The door says whether the caller has colour (ANSI), once the line is open.
  virtual void SetCallerColour(bool ansi) { (void)ansi; }
};

}  // namespace tarnwick

#endif  // TARNWICK_LINE_LINE_FILTER_H_
