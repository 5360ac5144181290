/*
 * Holds the one handler pointer that RaiseCriticalError calls through.
 */
#include "dosfs/critical_error.h"

namespace tarnwick {
namespace {

CriticalErrorHandler critical_error_handler = nullptr;

}  // namespace

CriticalErrorHandler GetCriticalErrorHandler() { return critical_error_handler; }

// The previous handler is not returned: read it with GetCriticalErrorHandler first to restore it
// later.
void SetCriticalErrorHandler(CriticalErrorHandler handler) { critical_error_handler = handler; }

void RaiseCriticalError(int critical_error) {
  if (critical_error_handler != nullptr) critical_error_handler(critical_error);
}

}  // namespace tarnwick
