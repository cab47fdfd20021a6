// The console on Windows: the console mode, the console's Ctrl-C handler, and _setmode for binary
// standard output.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "HostConsole.h"

namespace plughost {

namespace {
volatile std::sig_atomic_t* interruptFlag = nullptr;

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT || interruptFlag == nullptr) return FALSE;
  *interruptFlag = 1;
  // Serve once: the next Ctrl-C goes to the default handler, which ends the process.
  interruptFlag = nullptr;
  return TRUE;
}
}  // namespace

bool ErrorStreamIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void CatchInterrupt(volatile std::sig_atomic_t* flag) {
  interruptFlag = flag;
  SetConsoleCtrlHandler(OnControl, TRUE);
}

void UseBinaryStandardOutput() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace plughost

#endif
