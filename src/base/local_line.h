#ifndef TARNWICK_BASE_LOCAL_LINE_H_
#define TARNWICK_BASE_LOCAL_LINE_H_

#include <string_view>

#include "screen/screen_model.h"

namespace tarnwick {

// A plain line on the local screen only, outside the dual output.
inline void LocalLine(ScreenModel& screen, std::string_view text) {
  screen.Write(text);
  screen.LineEnd();
}

}  // namespace tarnwick

#endif  // TARNWICK_BASE_LOCAL_LINE_H_
