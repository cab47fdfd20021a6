// The console on POSIX systems: isatty, SIGINT, SIGTERM and SIGHUP (and SIGXFSZ ignored), and a standard
// output that is binary already.
#if !defined(_WIN32)

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "HostConsole.h"
#include "HostReplacement.h"

namespace plughost {

namespace {
volatile std::sig_atomic_t* interruptFlag = nullptr;
volatile std::sig_atomic_t caughtSignal = 0;
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnInterrupt(int signal) {
  if (caughtSignal != 0) {
    // A second signal: the plug-in never asked whether to stop. Nothing plughost made is left.
    RemoveTemporariesNow();
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    raise(signal);
    return;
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
  for (int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESTART;
  for (int signal : kEndingSignals) sigaction(signal, &action, nullptr);
  // A write past the user's file-size limit (ulimit -f) would end plughost by SIGXFSZ half-way,
  // its temporary file left behind; ignored, the write fails with EFBIG and is reported and
  // cleaned up like a full disk.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

int CaughtSignal() { return caughtSignal; }

void EndByCaughtSignal() {
  const int signal = caughtSignal;
  if (signal == 0) return;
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
