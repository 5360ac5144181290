#ifndef TARNWICK_TESTS_FAKES_ENV_LOOKUP_H_
#define TARNWICK_TESTS_FAKES_ENV_LOOKUP_H_

#include <functional>
#include <map>
#include <string>

namespace tarnwick {

// A get_env over a test's own environment: the value `env` holds for a name, or nullptr. The
// map must outlive the function; changes to it are seen at once.
inline std::function<const char*(const char*)> LookUpIn(
    const std::map<std::string, std::string>& env) {
  return [&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
}

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_FAKES_ENV_LOOKUP_H_
