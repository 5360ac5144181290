/*
 * Maps a drop file's name to its format and back and picks the file to read, walking kDropFiles
 * from its first row.
 */
#include "caller/drop_file_name.h"

#include <iterator>

#include "dosfs/ascii_case.h"
#include "fileops/dos_helpers.h"

namespace tarnwick {

DropFormat DropFormatOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  // Both separators count, so "C:\BBS\door.sys" gives DOOR.SYS; a path that ends in one leaves an
  // empty name, which matches no row.
  const std::string name =
      AsciiUpperText(slash == std::string::npos ? path : path.substr(slash + 1));
  for (const DropFileKind& kind : kDropFiles) {
    if (name == kind.name) return kind.format;
  }
  return DropFormat::kNone;
}

const char* DropFormatName(DropFormat format) {
  for (const DropFileKind& kind : kDropFiles) {
    if (kind.format == format) return kind.name;
  }
  return "the drop file";
}

std::string DropFileNames(const char* before_last) {
  std::string names;
  const size_t count = std::size(kDropFiles);
  for (size_t i = 0; i < count; ++i) {
    // With three names, i = 1 puts ", " before its name and i = 2 puts `before_last`.
    if (i > 0) names += i + 1 == count ? before_last : ", ";
    names += kDropFiles[i].name;
  }
  return names;
}

std::string DropFileToRead(const std::string& given, DosFiles& files) {
  if (given.empty()) return FindDropFile(files);
  return FileIsThere(files, given) ? given : "";
}

std::string FindDropFile(DosFiles& files) {
  for (const DropFileKind& kind : kDropFiles) {
    if (FileIsThere(files, kind.name)) return kind.name;
  }
  return "";
}

}  // namespace tarnwick
