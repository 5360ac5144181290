#ifndef TARNWICK_BASE_AUTH_STAMP_H_
#define TARNWICK_BASE_AUTH_STAMP_H_

#include <string>

namespace tarnwick {

// An authorised-until stamp moved by `minutes` (fewer when negative), in the form it has: the
// five-character "HH:MM" the drop-file reader works out (round the clock, no date), or a
// CALLINFO.BBS stamp "MM-DD-YY HH:MM" whose date carries over midnight (what follows the
// minutes, such as ":SS", stays). A stamp in any other form never matches a date and stays as
// it is.
std::string ShiftAuthStamp(const std::string& stamp, int minutes);

}  // namespace tarnwick

#endif  // TARNWICK_BASE_AUTH_STAMP_H_
