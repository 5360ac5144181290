/*
 * Matches names against DOS wildcards by splitting pattern and name alike into two fields and
 * comparing each pair in one forward scan, with no backtracking because '*' ends the scan.
 */
#include "dosfs/dos_wildcard.h"

#include "dosfs/ascii_case.h"

namespace tarnwick {
namespace {

struct Fields {
  std::string_view name;
  std::string_view extension;
};

Fields Split(std::string_view text) {
  // Split at its dot, "." would become two empty fields, just like an empty name.
  if (text == "." || text == "..") return {text, {}};
  const size_t dot = text.rfind('.');
  if (dot == std::string_view::npos) return {text, {}};
  return {text.substr(0, dot), text.substr(dot + 1)};
}

bool FieldMatch(std::string_view pattern, std::string_view name) {
  size_t at = 0;
  for (char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      if (at < name.size()) ++at;  // past the field's end '?' matches nothing
      continue;
    }
    if (at >= name.size() || AsciiUpper(p) != AsciiUpper(name[at])) return false;
    ++at;
  }
  return at == name.size();
}

}  // namespace

bool DosWildcardMatch(std::string_view pattern, std::string_view name) {
  const Fields p = Split(pattern);
  const Fields n = Split(name);
  return FieldMatch(p.name, n.name) && FieldMatch(p.extension, n.extension);
}

bool HasDosWildcards(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

bool DosNamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace tarnwick
