#ifndef TARNWICK_DOSFS_DOS_SHORT_NAMES_H_
#define TARNWICK_DOSFS_DOS_SHORT_NAMES_H_

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The longest name a DOS directory entry reports ("FILENAME.EXT").
constexpr size_t kMaxDosNameLength = 12;

// True when a host name can be shown to DOS as it is: 1 to 12 bytes, no control byte, no
// blank, none of  " * / : < > ? \ |  (the characters that would split it, make it a wildcard
// or a drive, or be lost when a caller trims blanks off a name it reads back).
bool IsReportableHostName(std::string_view host_name);

// The names under which the entries of one directory are shown to DOS, in the order of
// `host_names` (every name of the directory, each once). A reportable name stays as it is;
// every other gets an alias in the DOS way, BASE~N.EXT, at most 12 characters of A-Z, 0-9 and
// DOS punctuation. The aliases are given out in the byte order of the host names and never equal
// (ignoring case) another alias or any host name of the directory, so a lookup that tries the
// host names first and the aliases second finds every entry by the name shown. An alias stays
// the same as long as the directory's names do.
std::vector<std::string> DosNamesFor(const std::vector<std::string>& host_names);

}  // namespace tarnwick

#endif  // TARNWICK_DOSFS_DOS_SHORT_NAMES_H_
