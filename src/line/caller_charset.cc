/*
 * Turns the words of the character set setting into CallerCharset values and back, with CP437 as
 * the fallback both ways.
 */
#include "line/caller_charset.h"

#include <string>

#include "dosfs/ascii_case.h"

namespace tarnwick {

bool ParseCallerCharset(std::string_view text, CallerCharset& charset) {
  std::string name = AsciiUpperText(text);
  if (name == "CP437") {
    charset = CallerCharset::kCp437;
  } else if (name == "UTF8" || name == "UTF-8") {
    charset = CallerCharset::kUtf8;
  } else if (name == "AUTO") {
    charset = CallerCharset::kAuto;
  } else {
    return false;
  }
  return true;
}

const char* CallerCharsetName(CallerCharset charset) {
  switch (charset) {
    case CallerCharset::kUtf8: return "utf8";
    case CallerCharset::kAuto: return "auto";
    case CallerCharset::kCp437: break;
  }
  return "cp437";
}

CharsetSetting ReadCharsetSetting(const char* named) {
  CharsetSetting setting;
  // Null is tested first, as no string_view may be built from it. A failed parse leaves the
  // default, so "latin1" gives kCp437 with `taken` false.
  setting.taken = named != nullptr && ParseCallerCharset(named, setting.charset);
  return setting;
}

}  // namespace tarnwick
