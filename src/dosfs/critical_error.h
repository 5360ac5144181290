#ifndef TARNWICK_DOSFS_CRITICAL_ERROR_H_
#define TARNWICK_DOSFS_CRITICAL_ERROR_H_

namespace tarnwick {

// DOS critical-error numbers (the device-level failures DOS hands to its critical-error
// handler instead of just failing the call).
constexpr int kCriticalDriveNotReady = 0x02;
constexpr int kCriticalReadFault = 0x0B;
constexpr int kCriticalGeneralFailure = 0x0C;

// The critical-error vector: the routine a file service calls when the host reports a
// device-level failure (EIO). The service then fails the call with its DOS error in every
// case, so nothing ever waits for an Abort, Retry, Fail answer; the handler can only take note.
// Process-wide, like the interrupt table it stands for; the door has one thread.
using CriticalErrorHandler = void (*)(int critical_error);

// The handler in force; nullptr when none is installed.
CriticalErrorHandler GetCriticalErrorHandler();
void SetCriticalErrorHandler(CriticalErrorHandler handler);

// Called by a file service: runs the handler in force, if any, with `critical_error`.
void RaiseCriticalError(int critical_error);

}  // namespace tarnwick

#endif  // TARNWICK_DOSFS_CRITICAL_ERROR_H_
