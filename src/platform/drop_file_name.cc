/*
 * Picks a drop file's format from the last part of its path, without opening the file.
 */
#include "platform/drop_file_name.h"

namespace tarnwick {

DropFormat DropFormatOf(const std::string& path) {
  // Either separator ends the directory part, so C:\BBS/door.sys gives DOOR.SYS.
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (name == "DOOR.SYS") return DropFormat::kDoorSys;
  if (name == "CALLINFO.BBS") return DropFormat::kCallinfo;
  if (name == "DOOR32.SYS") return DropFormat::kDoor32;
  return DropFormat::kNone;
}

}  // namespace tarnwick
