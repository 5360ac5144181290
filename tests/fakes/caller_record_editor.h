#ifndef TARNWICK_TESTS_FAKES_CALLER_RECORD_EDITOR_H_
#define TARNWICK_TESTS_FAKES_CALLER_RECORD_EDITOR_H_

#include "base/door_state.h"

namespace tarnwick {

// The door reaches the caller record read-only once the drop file is read; tests set a caller
// up directly, as a drop file would have, through this one writer.
class CallerRecordEditor {
 public:
  static CallerRecord& Of(DoorState& st) { return st.caller_; }
};

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_FAKES_CALLER_RECORD_EDITOR_H_
