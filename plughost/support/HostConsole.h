// The console plughost runs in: whether its error stream is a terminal, Ctrl-C, and a standard
// output that carries bytes exactly as written.
#pragma once

#include <csignal>
#include <string>

#include "HostExport.h"

#if !defined(_WIN32)
struct termios;
#endif

namespace plughost {

PLUGHOST_API bool ErrorStreamIsTerminal();
// The first Ctrl-C (SIGINT), SIGTERM, SIGHUP or Ctrl-\ (SIGQUIT) sets *flag to 1 and nothing else,
// so that the operation is cancelled and cleaned up; a second one puts a held terminal back, says
// so on standard error, removes plughost's temporary files and ends the program as the signal
// does. SIGPIPE, a reader that went away, is caught the same way, and from then on standard error
// is silent: the command cleans up and ends by SIGPIPE as a filter does, with no message (a pipe
// that breaks again meanwhile is no second signal). On POSIX systems the handlers do not restart
// an interrupted call: a blocking read, open, poll or waitpid returns EINTR, so that every wait
// sees the flag at once. SIGXFSZ is ignored from then on, so that a write past the file-size limit
// fails and is cleaned up instead of ending plughost.
void CatchInterrupt(volatile std::sig_atomic_t* flag);
// The signal caught, or 0.
PLUGHOST_API int CaughtSignal();
// Whether a command says in words that it was interrupted: not after SIGPIPE, and not in a batch's
// worker when the signal reached the batch too (from the terminal, or passed on by the batch),
// which says it once for all its workers.
PLUGHOST_API bool InterruptionToBeTold();
// A batch's worker, started by the plughost whose process id is `parent`: the signal that plughost
// passes on after the terminal's is no second interruption, and once plughost is gone (on Linux the
// kernel signals its end, SIGKILL included) the worker removes its temporary files and ends at once,
// with nothing said. False when the parent is gone already.
PLUGHOST_API bool WorkForBatch(long parent);
// After the clean-up: ends plughost by the caught signal's default action (status 130 for
// SIGINT as a shell reports it); returns when no signal was caught.
PLUGHOST_API void EndByCaughtSignal();
// Whether `name` is a terminal: "-" when standard stream `fd` (0 or 1) is one, or a name of a
// terminal device (the one a standard stream is, /dev/tty). A picture is not written to a terminal,
// where its bytes would only garble the screen, nor read from one, where plughost would wait for
// bytes nobody types, unless the command line insists.
PLUGHOST_API bool NamesTerminal(const std::string& name, int fd);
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
