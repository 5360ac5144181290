#ifndef TARNWICK_DOS_DROP_FILE_NAME_H_
#define TARNWICK_DOS_DROP_FILE_NAME_H_

#include <string>

namespace tarnwick {

// The drop-file formats the door reads. A file's format is chosen by its name, the last
// component of its path, without regard to case: "/srv/bbs/node3/door32.sys" is a DOOR32.SYS.
enum class DropFormat { kNone, kDoorSys, kCallinfo, kDoor32 };
DropFormat DropFormatOf(const std::string& path);

}  // namespace tarnwick

#endif  // TARNWICK_DOS_DROP_FILE_NAME_H_
