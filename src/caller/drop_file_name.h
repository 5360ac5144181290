#ifndef TARNWICK_CALLER_DROP_FILE_NAME_H_
#define TARNWICK_CALLER_DROP_FILE_NAME_H_

#include <string>

namespace tarnwick {

class DosFiles;

// The drop-file formats the door reads. A file's format is chosen by its name, the last
// component of its path, without regard to case: "/srv/bbs/node3/door32.sys" is a DOOR32.SYS.
enum class DropFormat { kNone, kDoorSys, kCallinfo, kDoor32 };

// One drop-file format: the name a board gives the file and what the door takes from it. The
// reader of each format is the switch on DropFormat in ReadDropFile, which the compiler holds
// to every value.
struct DropFileKind {
  const char* name;
  DropFormat format;
  const char* yields;  // what the door learns from it, for the help text and the guide
};

// Every format, in the order the door directory is searched when no drop file is named. The
// lookup, the command line's help and usage texts, the session record's reason and the
// manual page's test all read this table.
inline constexpr DropFileKind kDropFiles[] = {
    {"DOOR.SYS", DropFormat::kDoorSys,
     "the caller, the port and speed, the minutes left, page length and colour"},
    {"CALLINFO.BBS", DropFormat::kCallinfo,
     "the caller, the port and speed, the time limit, page length and colour"},
    {"DOOR32.SYS", DropFormat::kDoor32,
     "the caller, the line (comm type and an open descriptor), the minutes left and colour"},
};

DropFormat DropFormatOf(const std::string& path);

// The name kDropFiles gives `format` ("DOOR.SYS"); "the drop file" for kNone.
const char* DropFormatName(DropFormat format);

// The names joined for a sentence, `before_last` between the last two: " or " gives
// "DOOR.SYS, CALLINFO.BBS or DOOR32.SYS", ", then " the search order.
std::string DropFileNames(const char* before_last);

// The drop file the door directory (the current directory) holds: the first name of
// kDropFiles that CountMatchingFiles finds; "" when there is none.
std::string FindDropFile(DosFiles& files);

// The drop file the door reads, the one rule for the start-up order, the line's set-up and the
// set-up check: `given` when the command line named one and CountMatchingFiles finds it (nothing
// else is looked for then), else FindDropFile's. "" when there is none.
std::string DropFileToRead(const std::string& given, DosFiles& files);

}  // namespace tarnwick

#endif  // TARNWICK_CALLER_DROP_FILE_NAME_H_
