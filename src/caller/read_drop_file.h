#ifndef TARNWICK_CALLER_READ_DROP_FILE_H_
#define TARNWICK_CALLER_READ_DROP_FILE_H_

#include "base/door_state.h"
#include "platform/clock.h"
#include "platform/text_input.h"

namespace tarnwick {

// Reads up to 36 lines of the drop file named by st.DropFileName ("DOOR.SYS" or
// "CALLINFO.BBS") from `in` and fills the caller record, FirstName, AnsiEnabled, the five
// colour prefixes and ColorPrefix. `now` is the local time the authorised-until stamp is
// worked out from when the file gives none.
void ReadDropFile(TextInput& in, const LocalTime& now, DoorState& st);

}  // namespace tarnwick

#endif  // TARNWICK_CALLER_READ_DROP_FILE_H_
