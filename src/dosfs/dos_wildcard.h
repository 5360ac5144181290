#ifndef TARNWICK_DOSFS_DOS_WILDCARD_H_
#define TARNWICK_DOSFS_DOS_WILDCARD_H_

#include <string_view>

namespace tarnwick {

// True when `name` (one directory entry's name) matches the DOS wildcard `pattern`, ignoring
// the case of the letters a-z.
//
// Both are split into a name field and an extension field at their last '.'; "." and ".." are
// names without an extension, and a text without '.' has an empty extension (so "*" matches
// only names without an extension while "*.*" matches every name). Field by field: '*' matches
// the rest of the field, whatever follows it inside the pattern's field is ignored; '?' matches
// any one character, or nothing once the name's field has ended; any other character matches
// only itself. Fields are not cut to 8 and 3 characters, so host names that are no DOS names
// (long fields, several dots) match by the same rules.
bool DosWildcardMatch(std::string_view pattern, std::string_view name);

// True when `text` holds a DOS wildcard character ('*' or '?').
bool HasDosWildcards(std::string_view text);

// True when `a` and `b` are equal but for the case of the letters a-z.
bool DosNamesEqual(std::string_view a, std::string_view b);

}  // namespace tarnwick

#endif  // TARNWICK_DOSFS_DOS_WILDCARD_H_
