/*
 * Looks a variable up in three maps of falling strength: settings, process environment, defaults.
 * Get stops at the strongest map that holds the name, while LineSettings copies from the weakest
 * up and lets later values overwrite, so both arrive at the same winner.
 */
#include "launch/env_overlay.h"

#include <utility>

#include "line/posix_serial_kit.h"

extern char** environ;

namespace tarnwick {

EnvOverlay::EnvOverlay(std::vector<std::string> environment,
                       std::map<std::string, std::string> settings)
    : settings_(std::move(settings)) {
  for (const std::string& entry : environment) {
    // Only the first equals sign splits, so A=b=c gives A the value b=c.
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    environment_.emplace(entry.substr(0, equals), entry.substr(equals + 1));  // first one wins
  }
}

void EnvOverlay::SetDefault(const std::string& name, const std::string& value) {
  defaults_.emplace(name, value);  // the first default given for a name stays
}

const char* EnvOverlay::Get(const char* name) const {
  for (const auto* layer : {&settings_, &environment_, &defaults_}) {
    auto it = layer->find(name);
    // A variable that is set but empty ends the search too, and so hides a default.
    if (it != layer->end()) return it->second.c_str();
  }
  return nullptr;
}

std::vector<std::string> EnvOverlay::LineSettings() const {
  const std::string prefix = kLineVariablePrefix;
  std::map<std::string, std::string> lines;
  for (const auto* layer : {&defaults_, &environment_, &settings_}) {  // later layers win
    for (const auto& [name, value] : *layer) {
      if (name.compare(0, prefix.size(), prefix) == 0) lines[name] = value;
    }
  }
  std::vector<std::string> values;
  for (const auto& [name, value] : lines) values.push_back(value);
  return values;
}

std::vector<std::string> ProcessEnvironment() {
  std::vector<std::string> entries;
  // environ can itself be null, for instance after clearenv, hence the first test.
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

}  // namespace tarnwick
