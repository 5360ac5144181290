#ifndef TARNWICK_LINE_LINE_FACTS_H_
#define TARNWICK_LINE_LINE_FACTS_H_

#include <cstdint>
#include <string>

namespace tarnwick {

// What the filters of a line know of the caller's terminal, for the door to ask through the
// serial kit. Every field keeps its default while no filter has learnt it.
struct LineFacts {
  // The caller's window in columns and rows (telnet NAWS); 0 when the caller sent none.
  int window_columns = 0;
  int window_rows = 0;
  // Counts the window sizes reported that differ from the one before (the first included): one
  // who remembers the count seen last knows whether the window changed since.
  uint32_t window_changes = 0;
  // The caller's character set as a filter resolved it ("cp437", "utf8"); empty when no filter
  // translates, which means the door's own bytes, CP437.
  std::string charset;
};

}  // namespace tarnwick

#endif  // TARNWICK_LINE_LINE_FACTS_H_
