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
#include <cstring>

#include "HostConsole.h"
#include "HostReplacement.h"
#include "HostWriteLimit.h"

namespace plughost {

namespace {
volatile std::sig_atomic_t* interruptFlag = nullptr;
volatile LONG caughtEvent = 0;

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (InterlockedCompareExchange(&caughtEvent, 1, 0) != 0) {
    // A second Ctrl-C: the plug-in never asked whether to stop. Nothing plughost made is left.
    RemoveTemporariesNow();
    ExitProcess(130);
  }
  if (interruptFlag != nullptr) *interruptFlag = 1;
  return TRUE;
}
}  // namespace

// SIGTERM or SIGHUP under Wine on Linux, caught by the Linux handler of HostWriteLimitWin32.cpp.
volatile long linuxSignal = 0;

int CaughtSignal() {
  if (linuxSignal != 0) return static_cast<int>(linuxSignal);
  return caughtEvent != 0 ? SIGINT : 0;
}

namespace {
bool forBatch = false;
}

bool InterruptionToBeTold() { return !forBatch; }

// The batch's job object ends its workers with it (it kills them when its last handle closes, as
// the batch's end closes it); here only the words are left to the batch.
bool WorkForBatch(long) {
  forBatch = true;
  return true;
}

// Windows has no re-raise that a parent sees as a signal: the status is the one a shell shows for
// it. A Linux signal under Wine is raised again, so that the parent sees plughost.exe ended by it.
void EndByCaughtSignal() {
  StopLinuxSignalWatch();
  if (linuxSignal != 0) EndByLinuxSignal(static_cast<int>(linuxSignal));
  if (caughtEvent == 0) return;
  std::fflush(nullptr);
  ExitProcess(130);
}

bool ErrorStreamIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void CatchInterrupt(volatile std::sig_atomic_t* flag) {
  interruptFlag = flag;
  SetConsoleCtrlHandler(OnControl, TRUE);
  IgnoreFileSizeSignal();
  CatchLinuxStopSignals(&linuxSignal, flag);
}

bool NamesTerminal(const std::string& name, int fd) {
  DWORD mode = 0;
  if (name == "-") return GetConsoleMode(GetStdHandle(fd == 0 ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE), &mode) != 0;
  // The console's own device names, in any case.
  return _stricmp(name.c_str(), "CON") == 0 || _stricmp(name.c_str(), "CONOUT$") == 0 ||
         _stricmp(name.c_str(), "CONIN$") == 0;
}

void UseBinaryStandardOutput() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace plughost

#endif
