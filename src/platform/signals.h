#ifndef TARNWICK_PLATFORM_SIGNALS_H_
#define TARNWICK_PLATFORM_SIGNALS_H_

#include <termios.h>

namespace tarnwick {

// SIGHUP, SIGTERM and SIGINT only set a flag and wake the wait for input (through a pipe that
// becomes readable); the door acts on the flag at its next step. SIGPIPE is ignored, so a
// vanished reader shows up as a write error. Fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) give every registered terminal its settings back and end the program with status 0.
// Call once, before the first terminal is changed.
void InstallSignalHandlers();

// True once SIGHUP, SIGTERM or SIGINT arrived.
bool HangupRequested();
// Readable once a hang-up signal arrived; -1 before InstallSignalHandlers.
int SignalWakeFd();
// For tests: forget a hang-up signal seen so far.
void ClearHangupForTesting();

// Remembers a terminal's settings (and an optional reset text to write to it first) so that
// every way out, a fatal signal included, gives them back. At most 4 terminals. The text is
// copied; at most 127 bytes.
void RegisterTerminalRestore(int fd, const struct termios& saved, const char* reset_text);
void UnregisterTerminalRestore(int fd);
// Restores every registered terminal now. Async-signal-safe.
void RestoreAllTerminals();

}  // namespace tarnwick

#endif  // TARNWICK_PLATFORM_SIGNALS_H_
