#ifndef TARNWICK_DOSFS_DOS_PATH_H_
#define TARNWICK_DOSFS_DOS_PATH_H_

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// A DOS file name taken apart: "C:\SRV\BBS\FILES.BBS" is drive 'C', from the root, components
// SRV, BBS, FILES.BBS.
struct DosPath {
  char drive = 0;                       // 'A'-'Z' (upper case), or 0 when the name has none
  bool from_root = false;               // a separator came first (after the drive)
  std::vector<std::string> components;  // never empty: runs of separators count as one
  bool trailing_separator = false;      // the name ended with a separator: no last component
};

// A zero-terminated text as DOS reads it (a name or pattern, whose callers append the zero
// byte as they would for a DOS call) or as the FOSSIL driver hands it over (its banner): the
// text up to its first zero byte, all of it when it holds none.
inline std::string_view UpToZero(std::string_view name) { return name.substr(0, name.find('\0')); }

// Splits `name` at '\' and '/'. A drive is a letter and ':' at the very start; a ':' anywhere
// else is an ordinary character of its component. Accepts every byte string.
DosPath SplitDosPath(std::string_view name);

}  // namespace tarnwick

#endif  // TARNWICK_DOSFS_DOS_PATH_H_
