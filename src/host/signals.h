#ifndef TARNWICK_HOST_SIGNALS_H_
#define TARNWICK_HOST_SIGNALS_H_

#include <termios.h>

#include <string>

namespace tarnwick {

// Every signal whose default action ends the process is handled, so that the terminals always
// get their settings back and the status is 0. Ending signals (SIGHUP, SIGINT, SIGTERM, SIGQUIT,
// SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGPWR and the
// real-time signals) only record the signal and wake the wait for input (through a pipe that
// becomes readable and stays so); the door acts on it at its next step. A second SIGXCPU (the
// CPU limit passed by another second) is fatal. Fatal signals (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGSTKFLT) that the process met itself give every
// registered terminal its settings back and end the program with status 0 at once; sent by
// another process (kill), they are ending signals like the rest. SIGPIPE is ignored, so a
// vanished reader shows up as a write error. Every handled signal is unblocked, so one that
// was pending when the process started arrives now. Call once, first thing, before the
// first terminal is changed: a signal that comes before has its default action.
void InstallSignalHandlers();

// In a child process the door starts (and does not exec): every signal the door handles back to
// its default action, so that the child never restores the door's terminals or wakes its waits.
// Async-signal-safe.
void DefaultSignalHandlers();

// The first ending signal that arrived, 0 while none.
int EndingSignal();
// A signal's name as the session record gives it: "SIGHUP" for 1; the number for a signal the C
// library has no name for.
std::string EndingSignalName(int sig);
// True for the signals that, in a remote call, stand for the caller's line going away: SIGHUP
// (the board's hang-up), SIGTERM and SIGINT.
bool IsHangUpSignal(int sig);
// True once an ending signal arrived.
bool HangupRequested();
// Readable once an ending signal arrived; -1 before InstallSignalHandlers.
int SignalWakeFd();
// For tests: forget the ending signals seen so far.
void ClearHangupForTesting();

// Remembers a terminal's settings (and an optional reset text to write to it first) so that
// every way out, a fatal signal included, gives them back. At most 4 terminals. The text is
// copied; at most 127 bytes.
void RegisterTerminalRestore(int fd, const struct termios& saved, const char* reset_text);
void UnregisterTerminalRestore(int fd);
// Remembers a descriptor's file status flags (O_NONBLOCK, say) to give back on every way out,
// for a descriptor the program was handed and shares with whoever handed it over. At most 4;
// the last registered is given back first, so when two name one open file, the flags of the
// first registered are the ones that stay.
void RegisterFlagsRestore(int fd, int flags);
void UnregisterFlagsRestore(int fd);
// Restores every registered terminal and descriptor now. Async-signal-safe.
void RestoreAllTerminals();

}  // namespace tarnwick

#endif  // TARNWICK_HOST_SIGNALS_H_
