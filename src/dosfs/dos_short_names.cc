#include "dosfs/dos_short_names.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <unordered_set>

#include "dosfs/ascii_case.h"

namespace tarnwick {
namespace {

// One character of an alias: letters upper-cased, digits and the punctuation DOS allows kept,
// everything else (other punctuation, bytes of 80h and above) an underscore.
char AliasChar(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  if (c >= 'a' && c <= 'z') return AsciiUpper(c);
  if (u < 0x80 && std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos) {
    return c;
  }
  return '_';
}

// The alias's base and extension before the "~N" goes in: leading dots dropped, the rest split
// at its last dot, blanks and dots left out, the extension cut to three characters.
void AliasFields(std::string_view host_name, std::string& base, std::string& extension) {
  while (!host_name.empty() && host_name.front() == '.') host_name.remove_prefix(1);
  std::string_view base_part = host_name;
  std::string_view extension_part;
  const size_t dot = host_name.rfind('.');
  if (dot != std::string_view::npos) {
    base_part = host_name.substr(0, dot);
    extension_part = host_name.substr(dot + 1);
  }
  base.clear();
  extension.clear();
  for (char c : base_part) {
    if (c != ' ' && c != '.') base.push_back(AliasChar(c));
  }
  for (char c : extension_part) {
    if (c != ' ' && extension.size() < 3) extension.push_back(AliasChar(c));
  }
  if (base.empty()) base = "_";
}

}  // namespace

bool IsReportableHostName(std::string_view host_name) {
  if (host_name.empty() || host_name.size() > kMaxDosNameLength) return false;
  for (char c : host_name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return false;
    if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) return false;
  }
  return true;
}

std::vector<std::string> DosNamesFor(const std::vector<std::string>& host_names) {
  std::vector<std::string> dos_names(host_names.size());
  std::unordered_set<std::string> taken;  // upper-cased
  for (const std::string& name : host_names) taken.insert(AsciiUpperText(name));

  // Aliases are handed out in byte order of the host names, whatever order the caller keeps.
  std::vector<size_t> order(host_names.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return host_names[a] < host_names[b]; });

  std::string base;
  std::string extension;
  for (size_t index : order) {
    const std::string& host_name = host_names[index];
    if (IsReportableHostName(host_name)) {
      dos_names[index] = host_name;
      continue;
    }
    AliasFields(host_name, base, extension);
    // The tail "~N" takes the end of the 8 base characters (from ~9999999 on, all of them): a
    // directory would need ten million clashing names before an alias grew past 12 characters.
    for (unsigned long number = 1;; ++number) {
      const std::string tail = "~" + std::to_string(number);
      std::string alias = base.substr(0, tail.size() < 8 ? 8 - tail.size() : 0) + tail;
      if (!extension.empty()) alias += "." + extension;
      if (taken.insert(alias).second) {
        dos_names[index] = std::move(alias);
        break;
      }
    }
  }
  return dos_names;
}

}  // namespace tarnwick
