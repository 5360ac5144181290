#include "host/setting_number.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tarnwick {

bool SettingNumber(const char* text, double& value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const double given = std::strtod(text, &end);
  if (errno != 0 || end == text || !std::isfinite(given)) return false;  // no number at all
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0') return false;
  value = given;
  return true;
}

}  // namespace tarnwick
