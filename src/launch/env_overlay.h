#ifndef TARNWICK_LAUNCH_ENV_OVERLAY_H_
#define TARNWICK_LAUNCH_ENV_OVERLAY_H_

#include <map>
#include <string>
#include <vector>

namespace tarnwick {

// The environment the door sees: the process's own, with the command line's settings over it
// and defaults under it. An option (--line, --drive, ...) wins over its variable; a default
// (what --stdio and a DOOR32.SYS line stand for) counts only when the variable is unset.
class EnvOverlay {
 public:
  // `environment` holds "NAME=value" entries, as environ does; `settings` are the options',
  // by variable name.
  EnvOverlay(std::vector<std::string> environment, std::map<std::string, std::string> settings);

  // Gives `name` the value `value` unless the environment or an option sets it, or an earlier
  // default did.
  void SetDefault(const std::string& name, const std::string& value);

  // The value in force, or nullptr when the variable is unset. The pointer lives as long as the
  // overlay.
  const char* Get(const char* name) const;

  // Every TARNWICK_COM<n> value in force, whichever of the three layers gives it.
  std::vector<std::string> LineSettings() const;

 private:
  std::map<std::string, std::string> environment_;
  std::map<std::string, std::string> settings_;
  std::map<std::string, std::string> defaults_;
};

// The process's environment as "NAME=value" entries.
std::vector<std::string> ProcessEnvironment();

}  // namespace tarnwick

#endif  // TARNWICK_LAUNCH_ENV_OVERLAY_H_
