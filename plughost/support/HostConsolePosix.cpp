// The console on POSIX systems: isatty, SIGINT, and a standard output that is binary already.
#if !defined(_WIN32)

#include <signal.h>
#include <unistd.h>

#include "HostConsole.h"

namespace plughost {

namespace {
volatile std::sig_atomic_t* interruptFlag = nullptr;
void OnInterrupt(int) {
  if (interruptFlag != nullptr) *interruptFlag = 1;
}
}  // namespace

bool ErrorStreamIsTerminal() { return isatty(STDERR_FILENO) != 0; }

void CatchInterrupt(volatile std::sig_atomic_t* flag) {
  interruptFlag = flag;
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND: the handler serves once, so a second Ctrl-C ends a plug-in that never checks.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
}

void UseBinaryStandardOutput() {}

}  // namespace plughost

#endif
