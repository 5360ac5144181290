#ifndef TARNWICK_HOST_WINDOW_FAULTS_H_
#define TARNWICK_HOST_WINDOW_FAULTS_H_

#include <cstddef>

namespace tarnwick {

// Lets code read a file through a mapping and live through the file being cut short under it.
// A read of a mapped page that the file no longer holds raises SIGBUS; while that page lies in
// the window set here and the read runs inside RunCatchingWindowFaults, the handler jumps back
// out of it instead of ending the process. Every other SIGBUS goes to whatever handled SIGBUS
// before the claim (the door's fatal-signal handler, or the default action), as if this were
// not here. One claim at a time in the process; the window and the run are the calling
// thread's own, so the claim's reads may all come from a thread that is not the main one (a
// fault goes to the thread that touched the page). Set the window and run on one thread.
//
// Claims SIGBUS: installs the handler, keeping the one there was. False when already claimed.
bool ClaimWindowFaults();
// Gives SIGBUS back to the handler there was before the claim. Needs no window to be set.
void ReleaseWindowFaults();
// The mapped bytes whose faults are caught: [begin, begin + length); length 0 for none.
// REQUIRES: claimed.
void SetFaultWindow(const void* begin, size_t length);

// Runs `op(arg)`. True when it returned; false when a read in the window faulted and the run
// was abandoned there. REQUIRES: claimed. `op` and everything it calls must leave nothing
// behind that needs cleaning up when they are abandoned halfway (no objects with destructors
// of their own, no locks, no heap blocks held only by locals): the jump skips the rest of
// them. An exception from `op` passes through.
bool RunCatchingWindowFaults(void (*op)(void*), void* arg);

}  // namespace tarnwick

#endif  // TARNWICK_HOST_WINDOW_FAULTS_H_
