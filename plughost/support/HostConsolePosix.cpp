// The console on POSIX systems: isatty, SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE (and SIGXFSZ
// ignored), a terminal put back on every way out, and a standard output that is binary already.
#if !defined(_WIN32)

#define _FILE_OFFSET_BITS 64
#include <fcntl.h>
#include <signal.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/stat.h>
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
// SIGQUIT (Ctrl-\) is cleaned up after as SIGINT is, then re-raised for its status and core dump.
// SIGPIPE is a reader that went away: the command stops as a filter does, cleaned up and silent.
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// In a batch's worker: the batch's plughost, which tells of an interruption once for all its
// workers and passes its signals on; 0 in plughost run by a person.
volatile pid_t batchParent = 0;
// In a worker: the signal caught reached the batch too, which tells of it.
volatile std::sig_atomic_t toldByBatch = 0;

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

// Standard error goes nowhere from now on: nothing is said once the reader went away.
void Silence() {
  const int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (nothing < 0) return;
  dup2(nothing, STDERR_FILENO);
  close(nothing);
}

// Puts back the signal's default action, unblocks it and raises it, so that the parent (a shell
// loop) sees the signal and stops too. Only calls that are safe in a signal handler.
void RaiseByDefaultAction(int signal) {
  struct sigaction standard = {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal);
}

[[noreturn]] void EndNow(int signal) {
  PutTerminalBack();
  RemoveTemporariesNow();
  RaiseByDefaultAction(signal);
  _exit(128 + signal);
}

void OnInterrupt(int signal, siginfo_t* info, void*) {
  // A worker whose batch is gone (the parent-death signal, or any other once the parent changed)
  // stops at once: nothing it makes could be reported, and nothing may appear after the batch's end.
  if (batchParent != 0 && getppid() != batchParent) EndNow(signal);
  if (caughtSignal != 0) {
    // A pipe that broke while the first signal is acted on is that write failing, not a request.
    if (signal == SIGPIPE) return;
    // The batch passing on the signal that its worker had from the terminal too: one interruption.
    if (batchParent != 0 && info != nullptr && info->si_code == SI_USER && info->si_pid == batchParent) return;
    // A second signal: the first is still being acted on, or the plug-in never asked whether to
    // stop. The terminal is put back and nothing plughost made is left. A worker leaves the words
    // to its batch, which says them once.
    if (batchParent == 0)
      Say("\nplughost: interrupted again: stopped at once, its temporary files removed\n");
    EndNow(signal);
  }
  if (signal == SIGPIPE) Silence();
  // The terminal's Ctrl-C reached the whole group, the batch's plughost too, and the batch passes
  // its own signals on: the batch says it once. A signal sent to this worker alone is its own to say.
  if (batchParent != 0 && info != nullptr)
    toldByBatch = info->si_code == SI_KERNEL || (info->si_code == SI_USER && info->si_pid == batchParent);
  caughtSignal = signal;
  if (interruptFlag != nullptr) *interruptFlag = 1;
}
}  // namespace

bool ErrorStreamIsTerminal() { return isatty(STDERR_FILENO) != 0; }

void CatchInterrupt(volatile std::sig_atomic_t* flag) {
  interruptFlag = flag;
  struct sigaction action = {};
  action.sa_sigaction = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a call that waits (a read from a pipe, the open of a FIFO, waitpid) returns
  // EINTR, and the loop around it looks at the flag instead of waiting on.
  action.sa_flags = SA_SIGINFO;
  for (int signal : kEndingSignals) sigaction(signal, &action, nullptr);
  IgnoreFileSizeSignal();
}

int CaughtSignal() { return caughtSignal; }

bool InterruptionToBeTold() { return toldByBatch == 0 && caughtSignal != SIGPIPE; }

bool WorkForBatch(long parent) {
  batchParent = static_cast<pid_t>(parent);
#if defined(__linux__)
  // The kernel tells the worker when its batch's plughost ends, whatever ended it (SIGKILL too);
  // the handler then sees another parent and stops at once.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
  // Started, then orphaned before the line above: no signal will come, and the parent is another.
  return getppid() == batchParent;
}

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
  RaiseByDefaultAction(signal);
  std::_Exit(128 + signal);
}

bool NamesTerminal(const std::string& name, int fd) {
  if (name == "-") return isatty(fd) != 0;
  // Looked at, never opened: opening a device may do something (rewind a tape, take a line).
  struct stat named, other;
  if (stat(name.c_str(), &named) != 0 || !S_ISCHR(named.st_mode)) return false;
  if (stat("/dev/tty", &other) == 0 && S_ISCHR(other.st_mode) && other.st_rdev == named.st_rdev) return true;
  for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard)
    if (isatty(standard) != 0 && fstat(standard, &other) == 0 && other.st_rdev == named.st_rdev) return true;
  return false;
}

void UseBinaryStandardOutput() {}

}  // namespace plughost

#endif
