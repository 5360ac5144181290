// The sysop guide's Synchronet door entries and the sample door directory's install-xtrn.ini,
// held to Synchronet's own limits: a Command Line of at most 100 characters (LEN_CMD), and the
// file its door installer (jsexec install-xtrn DIR) turns into the door entry.
#include "docs/synchronet_docs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

std::string ReadSourceFile(const std::string& relative) {
  std::ifstream in(std::string(TARNWICK_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The setting names the installer knows, with the bits SCFG writes for them.
struct SettingName {
  const char* name;
  unsigned bits;
};
constexpr SettingName kSettingNames[] = {
    {"XTRN_MULTIUSER", 0x0001},  // Multiple Concurrent Users
    {"XTRN_IO_INTS", 0x0004},    // I/O Method: Standard
    {"XTRN_BIN", 0x0800},        // Translate Character Set: No
    {"XTRN_NATIVE", 0x4000},     // Native Executable
};

// What stops Synchronet's installer from making this door's entry, one text per problem.
std::vector<std::string> InstallXtrnProblems(const std::string& text) {
  const InstallXtrn ini = ReadInstallXtrn(text);
  if (!ini.error.empty()) return {ini.error};
  std::vector<std::string> problems;
  for (const char* key : {"Name", "Desc", "By", "Cats"}) {
    const auto it = ini.header.find(key);
    if (it == ini.header.end() || it->second.empty()) problems.push_back(std::string("no ") + key);
  }
  for (const auto& entry : ini.header) {
    if (!std::set<std::string>{"Name", "Desc", "By", "Cats"}.count(entry.first)) {
      problems.push_back("header key " + entry.first);
    }
  }
  if (ini.programs.size() != 1) problems.push_back("not one [prog:CODE] section");
  for (const auto& program : ini.programs) {
    const std::string& code = program.first;
    if (code.empty() || code.size() > 16)
      problems.push_back("code of " + std::to_string(code.size()));
    for (char c : code) {
      if (!isalnum(static_cast<unsigned char>(c)) && c != '_') problems.push_back("code " + code);
    }
    const auto& keys = program.second;
    for (const auto& entry : keys) {
      if (!std::set<std::string>{"name", "cmd", "type", "settings", "startup_dir"}.count(
              entry.first)) {
        problems.push_back("key " + entry.first);
      }
    }
    const auto value = [&keys](const char* key) {
      const auto it = keys.find(key);
      return it == keys.end() ? std::string() : it->second;
    };
    if (value("name").empty() || value("name").size() > 40) problems.push_back("name");
    const std::string cmd = value("cmd");
    if (cmd.empty() || cmd.size() > kSynchronetCommandLength) {
      problems.push_back("cmd of " + std::to_string(cmd.size()));
    }
    if (cmd.find("%f") == std::string::npos) problems.push_back("cmd without %f");
    if (value("type") != "XTRN_DOOR32") problems.push_back("type " + value("type"));
    unsigned bits = 0;
    std::istringstream names(value("settings"));
    std::string name;
    while (std::getline(names, name, '|')) {
      name = Trimmed(name);
      bool known = false;
      for (const SettingName& setting : kSettingNames) {
        if (name == setting.name) {
          bits |= setting.bits;
          known = true;
        }
      }
      if (!known) problems.push_back("setting " + name);
    }
    // A native socket door for several nodes at once, as SCFG writes it.
    if (bits != 0x4001) problems.push_back("settings " + std::to_string(bits));
  }
  return problems;
}

TEST(SynchronetDocs, EveryDoorEntryOfTheGuideFitsTheCommandLineField) {
  const std::string guide = ReadSourceFile("docs/sysop-guide.md");
  const std::vector<std::string> entries = SynchronetEntries(guide);
  ASSERT_GE(entries.size(), 3u) << "the guide's Synchronet section";
  for (const std::string& entry : entries) {
    SCOPED_TRACE(entry);
    std::printf("[synchronet entry] %zu characters: %s\n", entry.size(), entry.c_str());
    EXPECT_LE(entry.size(), kSynchronetCommandLength);
    EXPECT_EQ(entry.rfind("/usr/local/bin/tarnwick ", 0), 0u);
    // The drop file is last, where a cut would take it first.
    EXPECT_EQ(entry.substr(entry.size() - 3), " %f");
    // The Start-up Directory is the door directory.
    EXPECT_EQ(entry.find("--dir"), std::string::npos);
    // A DOOR32.SYS names the node on its line 11; the guide's DOOR32.SYS lines take --alias.
    if (entry.find("--node") == std::string::npos) {
      EXPECT_LE(Replaced(entry, " %f", " --alias %f").size(), kSynchronetCommandLength);
    }
  }
}

TEST(SynchronetDocs, TheSampleInstallXtrnIniIsWhatSynchronetsInstallerReads) {
  const std::string text = ReadSourceFile("docs/examples/door-dir/install-xtrn.ini");
  ASSERT_FALSE(text.empty());
  const std::vector<std::string> none;
  EXPECT_EQ(InstallXtrnProblems(text), none);
  std::printf("[install-xtrn.ini]\n%s", text.c_str());

  const InstallXtrn ini = ReadInstallXtrn(text);
  ASSERT_EQ(ini.programs.size(), 1u);
  const std::string cmd = ini.programs.begin()->second.at("cmd");
  // The socket door's entry of the guide, with drive C: the door directory itself; the guide's
  // own drive keeps it within the field too.
  const std::string with_guide_drive = Replaced(cmd, "--drive C=. ", "--drive C=/srv/bbs ");
  const std::vector<std::string> entries = SynchronetEntries(ReadSourceFile("docs/sysop-guide.md"));
  EXPECT_NE(std::find(entries.begin(), entries.end(), with_guide_drive), entries.end()) << cmd;
  EXPECT_NE(ReadSourceFile("docs/sysop-guide.md").find("```ini\n" + text + "```\n"),
            std::string::npos)
      << "the guide shows the file as it is";

  // Each limit the check holds the file to, broken once.
  struct Case {
    const char* name;
    std::string from, to;
    const char* problem;
  };
  const Case cases[] = {
      {"a command line of 101 characters", "%f", "%f" + std::string(100 - cmd.size(), ' ') + "x",
       "cmd of 101"},
      {"a code of 17 characters", "[prog:TARNWICK]", "[prog:TARNWICK_SEARCHES]", "code of 17"},
      {"a name of 41 characters", "Tarnwick file-list search", std::string(41, 'n'), "name"},
      {"an unknown setting", "XTRN_MULTIUSER", "XTRN_MULTI_USER", "setting XTRN_MULTI_USER"},
      {"a standard I/O door", "XTRN_MULTIUSER", "XTRN_MULTIUSER | XTRN_IO_INTS", "settings "},
      {"another drop file", "XTRN_DOOR32", "XTRN_DOORSYS", "type XTRN_DOORSYS"},
      {"a header without Cats", "Cats:", "; Cats:", "no Cats"},
      {"a header line without its colon", "By:", "By", "line 4"},
      {"a key the section does not take", "type =", "kind =", "key kind"},
      {"another section", "[prog:", "[other:", "a section other than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string broken = Replaced(text, c.from, c.to);
    ASSERT_NE(broken, text);
    bool named = false;
    for (const std::string& problem : InstallXtrnProblems(broken)) {
      named = named || problem.find(c.problem) != std::string::npos;
    }
    EXPECT_TRUE(named) << testing::PrintToString(InstallXtrnProblems(broken));
  }
}

}  // namespace
}  // namespace tarnwick
