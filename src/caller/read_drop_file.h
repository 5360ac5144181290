#ifndef TARNWICK_CALLER_READ_DROP_FILE_H_
#define TARNWICK_CALLER_READ_DROP_FILE_H_

#include "base/door_state.h"
#include "caller/drop_file_name.h"
#include "dosfs/text_input.h"
#include "host/clock.h"

namespace tarnwick {

// Reads up to 36 lines of the drop file named by st.DropFileName (DOOR.SYS, CALLINFO.BBS or
// DOOR32.SYS, the format chosen by the name's last component in any case) from `in` and fills
// the caller record (st.caller(): the caller's fields, FirstName, AnsiEnabled and the five
// colour prefixes) and ColorPrefix's first value. `now` is the local time the authorised-until
// stamp is worked out from when the file gives none. The one writer of the caller record:
// called once, by the start-up order.
// `how` may make the alias the caller's name and the call remote whatever the port says.
void ReadDropFile(TextInput& in, const LocalTime& now, const CallerReading& how, DoorState& st);
inline void ReadDropFile(TextInput& in, const LocalTime& now, DoorState& st) {
  ReadDropFile(in, now, CallerReading{}, st);
}

// How many lines of a drop file the door reads at most; the lines after them are passed over.
inline constexpr int kDropLines = 36;

// Where the format's map finds the fields the set-up check looks at (0: the format has none).
struct DropFieldLines {
  int security;     // read as a number
  int minutes;      // the minutes left, read as a number
  int page_length;  // read as a number
  int colour;       // the display mode (DOOR32.SYS: the emulation number)
};
DropFieldLines DropFieldLinesOf(DropFormat format);

// Which values of the colour line give colour, in words for the sysop.
const char* ColourWordsText(DropFormat format);

// The last line number the format's map takes a field from (DOOR.SYS 21, CALLINFO.BBS 34,
// DOOR32.SYS 11); a shorter file is read all the same, its missing lines empty.
int DropLinesUsed(DropFormat format);

// What a DOOR32.SYS says about the caller's line: line 1, the comm type (0 local, 1 serial,
// 2 telnet) and line 2, the descriptor the board left open for the door; line 11, the node.
struct Door32Line {
  int32_t comm_type = 0;
  int32_t descriptor = -1;
  int32_t node = 0;
};
// Reads the first 11 lines of a DOOR32.SYS from `in` by the same rules as ReadDropFile.
Door32Line ReadDoor32Line(TextInput& in);

}  // namespace tarnwick

#endif  // TARNWICK_CALLER_READ_DROP_FILE_H_
