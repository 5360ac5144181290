#ifndef TARNWICK_LINE_LINE_FILTERS_H_
#define TARNWICK_LINE_LINE_FILTERS_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "line/line_device.h"
#include "line/line_filter.h"

namespace tarnwick {

// The filters of one line, bottom (next to the device) first. An empty stack passes every byte
// as it is. See LineFilter for the order bytes take.
class LineFilterStack {
 public:
  // Puts `filter` on top of the others.
  void Push(std::unique_ptr<LineFilter> filter) {
    filters_.push_back(std::move(filter));
    NoteChanges();
  }
  bool empty() const { return filters_.empty(); }
  size_t size() const { return filters_.size(); }

  // Opens every filter, bottom first; appends what they send to `to_device`.
  void Open(std::string& to_device);
  // The longest open wait a filter asks for, and whether all have settled.
  int OpenWaitMs() const;
  bool Settled() const;
  void OpenWaitEnded(std::string& to_device);
  // Whether some filter changes the door's bytes on their way down (else they go as they are),
  // and whether some filter reads commands in the caller's (LineFilter::ReadsCommands). The
  // first is asked for every string the door sends: the filters' answer is taken again after
  // each of the calls below that can change a filter's state, and kept.
  bool ChangesOutgoing() const { return changes_outgoing_; }
  bool ReadsCommands() const;
  // The door's bytes through every filter, top down; appends the device's bytes to `out`.
  void Outgoing(std::string_view text, std::string& out);
  // The caller's bytes from the device through every filter, bottom up: appends the door's bytes
  // to `data` and what the filters answer, already in the device's form, to `to_device`.
  void Incoming(std::string_view bytes, std::string& data, std::string& to_device);
  // The shortest hold a filter asks for (LineFilter::HoldingMs), 0 when none holds bytes.
  int HoldingMs() const;
  // Ends every filter's hold; what they give passes the filters above them on its way up.
  void HoldOver(std::string& data, std::string& to_device);
  LineFacts Facts() const;
  void SetCallerColour(bool ansi);

 private:
  // Passes `bytes`, given by the filter at `from`, up through the filters above it.
  void PassAbove(size_t from, std::string_view bytes, std::string& data, std::string& to_device);
  // Sends `bytes`, made by the filter at `from`, down through the filters below it.
  void SendBelow(size_t from, std::string_view bytes, std::string& to_device);
  // Takes the filters' ChangesOutgoing answer again.
  void NoteChanges();

  std::vector<std::unique_ptr<LineFilter>> filters_;
  bool changes_outgoing_ = false;
  std::string scratch_[2];  // reused between calls, so a listing costs no allocation per string
};

// The variable that says whether a stdio, fd:N or tcp: line speaks telnet: "1" (kTelnetServer)
// as the telnet server itself, which offers its options at the start; "answer"
// (kTelnetAnswerOnly) behind a board that has negotiated with the caller already (a DOOR32.SYS
// telnet line), which only answers; anything else, "0" included, plain bytes both ways.
inline constexpr char kTelnetVariable[] = "TARNWICK_TELNET";
inline constexpr char kTelnetServer[] = "1";
inline constexpr char kTelnetAnswerOnly[] = "answer";

// The filters the environment asks for on a line of `kind`, bottom first: telnet where
// TARNWICK_TELNET asks for it on a stdio or fd:N line (kTelnetServer only on a tcp: line; a
// device never speaks telnet), else the CR NUL filter; then the caller's character set, which
// also asks the terminal its window's rows when TARNWICK_PAGE_LENGTH is "window".
LineFilterStack BuildLineFilters(LineKind kind, const GetEnvFunction& get_env);

}  // namespace tarnwick

#endif  // TARNWICK_LINE_LINE_FILTERS_H_
