#ifndef TARNWICK_BASE_CALLER_TEXTS_H_
#define TARNWICK_BASE_CALLER_TEXTS_H_

#include <string>

namespace tarnwick {

// The door's texts that the set-up check quotes, written once for the call that shows them and
// the check that tells the sysop a call would show them.

// The start-up order's messages on the local screen.
inline constexpr char kConfigMissingText[] = " Unable to locate configuration file.";
inline constexpr char kConfigWrongFormatText[] = " Configuration file in wrong format.";
inline constexpr char kDropFileMissingText[] = " Unable to locate DOOR.SYS file.";
inline constexpr char kLineUnusableText[] =
    " Unable to open the caller's line - add --stdio or --line.";

// A line lost, or never there to open.
inline constexpr char kCarrierLostText[] = " Carrier lost ... returning to main menu.";

// A chosen board whose list the directory does not show.
inline constexpr char kListUnavailableText[] =
    "Sorry ... that file is unavailable - please tell the SYSOP.";
// A list found but not opened for reading.
inline constexpr char kListOpenFailedText[] = " Unable to find the list you selected.";

// A list that cannot be opened at all ends the call: " Unable to open list file
// C:\LISTS\FILES.BBS, error 5 on port 0".
std::string ListOpenFatalText(const std::string& name, int error, int port);

// " Sorry, Ann - your time has expired for this call."
std::string TimeExpiredText(const std::string& first_name);

}  // namespace tarnwick

#endif  // TARNWICK_BASE_CALLER_TEXTS_H_
