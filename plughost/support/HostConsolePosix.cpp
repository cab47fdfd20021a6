// The console on POSIX systems: isatty, SIGINT, SIGTERM and SIGHUP (and SIGXFSZ ignored), a
// terminal put back on every way out, and a standard output that is binary already.
#if !defined(_WIN32)

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "HostConsole.h"
#include "HostReplacement.h"
#include "HostWriteLimit.h"

namespace plughost {

namespace {
volatile std::sig_atomic_t* interruptFlag = nullptr;
volatile std::sig_atomic_t caughtSignal = 0;
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The held terminal: written before `terminalHeld` is set, read by the handler only while it is.
volatile std::sig_atomic_t terminalHeld = 0;
int terminalFd = -1;
struct termios terminalSaved;

// Async-signal-safe: tcsetattr is on the list of calls a handler may make.
void PutTerminalBack() {
  if (terminalHeld == 0) return;
  tcsetattr(terminalFd, TCSANOW, &terminalSaved);
  terminalHeld = 0;
}

void Say(const char* text) {
  const ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

void OnInterrupt(int signal) {
  if (caughtSignal != 0) {
    // A second signal: the first is still being acted on, or the plug-in never asked whether to
    // stop. The terminal is put back and nothing plughost made is left.
    PutTerminalBack();
    Say("\nplughost: interrupted again: stopped at once, its temporary files removed\n");
    RemoveTemporariesNow();
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
    _exit(128 + signal);
  }
  caughtSignal = signal;
  if (interruptFlag != nullptr) *interruptFlag = 1;
}
}  // namespace

bool ErrorStreamIsTerminal() { return isatty(STDERR_FILENO) != 0; }

void CatchInterrupt(volatile std::sig_atomic_t* flag) {
  interruptFlag = flag;
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a call that waits (a read from a pipe, the open of a FIFO, waitpid) returns
  // EINTR, and the loop around it looks at the flag instead of waiting on.
  action.sa_flags = 0;
  for (int signal : kEndingSignals) sigaction(signal, &action, nullptr);
  IgnoreFileSizeSignal();
}

int CaughtSignal() { return caughtSignal; }

void HoldTerminal(int fd, const struct termios& saved) {
  terminalHeld = 0;
  terminalFd = fd;
  terminalSaved = saved;
  terminalHeld = 1;
}

void ReleaseTerminal() { terminalHeld = 0; }

void EndByCaughtSignal() {
  const int signal = caughtSignal;
  if (signal == 0) return;
  PutTerminalBack();
  std::fflush(nullptr);
  // The default action, so that the parent (a shell loop) sees the signal and stops too.
  struct sigaction standard = {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal);
  std::_Exit(128 + signal);
}

void UseBinaryStandardOutput() {}

}  // namespace plughost

#endif
