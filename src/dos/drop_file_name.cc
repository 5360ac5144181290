/*
 * Matches a path's upper-cased last component against three known names.
 */
#include "dos/drop_file_name.h"

#include "dos/ascii_case.h"

namespace tarnwick {

DropFormat DropFormatOf(const std::string& path) {
  // Either separator counts; a path ending in one leaves an empty name, hence kNone.
  const size_t slash = path.find_last_of("/\\");
  const std::string name =
      AsciiUpperText(slash == std::string::npos ? path : path.substr(slash + 1));
  if (name == "DOOR.SYS") return DropFormat::kDoorSys;
  if (name == "CALLINFO.BBS") return DropFormat::kCallinfo;
  if (name == "DOOR32.SYS") return DropFormat::kDoor32;
  return DropFormat::kNone;
}

}  // namespace tarnwick
