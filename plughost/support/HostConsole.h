// The console plughost runs in: whether its error stream is a terminal, Ctrl-C, and a standard
// output that carries bytes exactly as written.
#pragma once

#include <csignal>

#include "HostCore.h"

#if !defined(_WIN32)
struct termios;
#endif

namespace plughost {

PLUGHOST_API bool ErrorStreamIsTerminal();
// The first Ctrl-C (SIGINT), SIGTERM or SIGHUP sets *flag to 1 and nothing else, so that the
// operation is cancelled and cleaned up; a second one puts a held terminal back, says so on standard
// error, removes plughost's temporary files and ends the program as the signal does. On POSIX
// systems the handlers do not restart an interrupted call: a blocking read, open, poll or waitpid
// returns EINTR, so that every wait sees the flag at once. SIGXFSZ is ignored from then on, so that
// a write past the file-size limit fails and is cleaned up instead of ending plughost.
void CatchInterrupt(volatile std::sig_atomic_t* flag);
// The signal caught, or 0.
PLUGHOST_API int CaughtSignal();
// After the clean-up: ends plughost by the caught signal's default action (status 130 for
// SIGINT as a shell reports it); returns when no signal was caught.
PLUGHOST_API void EndByCaughtSignal();
// No line-end translation on standard output (Windows turns "\n" into "\r\n" by default).
PLUGHOST_API void UseBinaryStandardOutput();

#if !defined(_WIN32)
// A terminal whose settings plughost changed for a while (the dialog reads keys without echo):
// `saved` is put back on every way out, a second signal's and EndByCaughtSignal's included, until
// ReleaseTerminal says that plughost has put it back itself.
PLUGHOST_API void HoldTerminal(int fd, const struct termios& saved);
PLUGHOST_API void ReleaseTerminal();
#endif

}  // namespace plughost
