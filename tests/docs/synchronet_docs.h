#ifndef TARNWICK_TESTS_DOCS_SYNCHRONET_DOCS_H_
#define TARNWICK_TESTS_DOCS_SYNCHRONET_DOCS_H_

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tarnwick {

// The length of Synchronet's command-line fields (LEN_CMD): SCFG's Command Line takes no more,
// and a longer `cmd` in xtrn.ini is cut to it when the board loads it.
constexpr size_t kSynchronetCommandLength = 100;

// Every door entry of the sysop guide's Synchronet section: each line of its `text` blocks.
inline std::vector<std::string> SynchronetEntries(const std::string& guide) {
  std::vector<std::string> entries;
  const size_t start = guide.find("\n### Synchronet\n");
  if (start == std::string::npos) return entries;
  const size_t end = guide.find("\n### ", start + 1);
  std::istringstream section(guide.substr(start, end == std::string::npos ? end : end - start));
  std::string line;
  bool in_text_block = false;
  bool in_other_block = false;
  while (std::getline(section, line)) {
    if (line.rfind("```", 0) == 0) {
      if (in_text_block || in_other_block) {
        in_text_block = in_other_block = false;
      } else if (line == "```text") {
        in_text_block = true;
      } else {
        in_other_block = true;
      }
    } else if (in_text_block && !line.empty()) {
      entries.push_back(line);
    }
  }
  return entries;
}

// An install-xtrn.ini as Synchronet's door installer reads it: the header's `Key: value` lines,
// then `[prog:CODE]` sections of `key = value` lines. `error` is empty when the file reads.
struct InstallXtrn {
  std::map<std::string, std::string> header;
  std::map<std::string, std::map<std::string, std::string>> programs;  // by CODE
  std::string error;
};

inline std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
}

inline InstallXtrn ReadInstallXtrn(const std::string& text) {
  InstallXtrn ini;
  std::istringstream lines(text);
  std::string line;
  std::string program;  // the section being read; empty in the header
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    const std::string where = "line " + std::to_string(number) + ": ";
    line = Trimmed(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const std::string prefix = "[prog:";
      if (line.rfind(prefix, 0) != 0 || line.back() != ']') {
        ini.error = where + "a section other than [prog:CODE]";
        return ini;
      }
      program = line.substr(prefix.size(), line.size() - prefix.size() - 1);
      if (ini.programs.count(program) != 0) {
        ini.error = where + "a second [prog:" + program + "]";
        return ini;
      }
      ini.programs[program];
      continue;
    }
    const size_t separator = line.find(program.empty() ? ':' : '=');
    if (separator == std::string::npos) {
      ini.error = where + "no " + (program.empty() ? "':'" : "'='");
      return ini;
    }
    const std::string key = Trimmed(line.substr(0, separator));
    const std::string value = Trimmed(line.substr(separator + 1));
    auto& into = program.empty() ? ini.header : ini.programs[program];
    if (into.count(key) != 0) {
      ini.error = where + "a second " + key;
      return ini;
    }
    into[key] = value;
  }
  return ini;
}

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_DOCS_SYNCHRONET_DOCS_H_
