/*
 * Takes a DOS name apart in one left-to-right pass: the drive prefix is cut off first, so the
 * separator flags and the components describe only what follows it.
 */
#include "dosfs/dos_path.h"

#include "dosfs/ascii_case.h"

namespace tarnwick {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

DosPath SplitDosPath(std::string_view name) {
  DosPath path;
  if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':') {
    path.drive = AsciiUpper(name[0]);
    name.remove_prefix(2);
  }
  path.from_root = !name.empty() && IsSeparator(name.front());
  // A lone "\" sets both flags and leaves no components.
  path.trailing_separator = !name.empty() && IsSeparator(name.back());
  size_t start = 0;
  while (start < name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (end > start) path.components.emplace_back(name.substr(start, end - start));
    start = end + 1;
  }
  return path;
}

}  // namespace tarnwick
