/*
 * Copies input to data, dropping one NUL per CR: CR NUL NUL leaves CR NUL.
 */
#include "line/cr_nul_filter.h"

namespace tarnwick {

void CrNulFilter::Incoming(std::string_view bytes, std::string& data, std::string& /*replies*/) {
  for (char c : bytes) {
    if (!(after_cr_ && c == '\0')) data.push_back(c);
    after_cr_ = c == '\r';
  }
}

}  // namespace tarnwick
