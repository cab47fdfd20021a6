// The write limit on Windows: the system has no per-process file-size limit to lower, so a save
// runs without one and a limit asked for is refused. Under Wine on Linux the process does have the
// user's limit (ulimit -f), and its signal, which is ignored here as on Linux.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "HostReplacement.h"
#include "HostWriteLimit.h"

namespace plughost {

namespace {

// Wine's own export, found only under Wine: the name of the system Wine runs on.
typedef void(__cdecl* HostVersionFunction)(const char** sysname, const char** release);

bool UnderWineOnLinux() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (ntdll == nullptr) return false;
  const HostVersionFunction hostVersion =
      reinterpret_cast<HostVersionFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_host_version")));
  if (hostVersion == nullptr) return false;
  const char* sysname = nullptr;
  const char* release = nullptr;
  hostVersion(&sysname, &release);
  return sysname != nullptr && std::strcmp(sysname, "Linux") == 0;
}

// The i386 Linux system call gate, which Wine's 32-bit processes on Linux are entitled to: the
// process is a Linux process, and Wine has no Windows call that sets a Linux signal's action.
long LinuxCall4(long number, long a, long b, long c, long d) {
  long result;
  __asm__ volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c), "S"(d) : "memory");
  return result;
}

const long kLinuxRtSigaction = 174;  // rt_sigaction on i386
const long kLinuxSigxfsz = 25;
const long kLinuxSigIgn = 1;

// struct sigaction as the i386 kernel takes it: handler, flags, restorer, then the 64-bit mask.
struct LinuxSigaction {
  unsigned long handler;
  unsigned long flags;
  unsigned long restorer;
  unsigned long mask[2];
};

const long kLinuxRead = 3;
const long kLinuxWrite = 4;
const long kLinuxClose = 6;
const long kLinuxKill = 37;
const long kLinuxGetpid = 20;
const long kLinuxPipe2 = 331;
const long kLinuxPoll = 168;
const long kLinuxOCloexec = 02000000;
const long kLinuxONonblock = 04000;
const long kLinuxEagain = 11;
const long kLinuxRtSigreturn = 173;
const long kLinuxSigterm = 15;
const long kLinuxSighup = 1;
const long kLinuxSigDfl = 0;
const long kLinuxEintr = 4;
const unsigned long kLinuxSaSiginfo = 0x4;
const unsigned long kLinuxSaRestart = 0x10000000;
const unsigned long kLinuxSaRestorer = 0x04000000;
// How long the first signal waits for plughost to stop in order before it is stopped at once: a
// read that waits for input on Windows is not cut short by anything, and would otherwise outlast
// the signal that used to end plughost.exe.
const int kOrderlyStopMs = 2000;  // the "2 s" of the message below

volatile long* linuxCaught = nullptr;
volatile int* linuxAbort = nullptr;
// A Linux pipe from the handler to the watcher thread. Wine knows nothing of it, so it is made
// close-on-exec (a program Wine starts from plughost.exe, such as a batch's worker, inherits none
// of it) and non-blocking (a handler never waits on a full pipe). It is never closed: a handler
// that began before the default action was put back may still be about to write to it, and a
// number closed here could by then name one of Wine's own descriptors.
int wakeRead = -1, wakeWrite = -1;
HANDLE watcherThread = nullptr;
// The byte that tells the watcher plughost is ending in order; the handler writes signal numbers.
const char kWatchEnds = 0;

void DefaultLinuxAction(long signal) {
  LinuxSigaction action = {};
  action.handler = kLinuxSigDfl;
  LinuxCall4(kLinuxRtSigaction, signal, reinterpret_cast<long>(&action), 0, 8);
}

// Runs as a Linux signal handler, on whatever Wine thread the kernel chose, in the middle of
// whatever it did: it touches nothing but a few words and the system call gate, and wakes the
// watcher thread, which does the rest as a Windows thread. Its restorer returns to the kernel with
// rt_sigreturn, as the C library's does for an SA_SIGINFO handler.
extern "C" __attribute__((used)) void __cdecl PlughostLinuxStopSignal(int signal, void*, void*) {
  if (*linuxCaught == 0) *linuxCaught = signal;
  if (linuxAbort != nullptr) *linuxAbort = 1;
  const char byte = static_cast<char>(signal);
  LinuxCall4(kLinuxWrite, wakeWrite, reinterpret_cast<long>(&byte), 1, 0);
}

extern "C" void PlughostLinuxRestorer();
__asm__(".text\n"
        ".globl _PlughostLinuxRestorer\n"
        "_PlughostLinuxRestorer:\n"
        "  movl $173, %eax\n"
        "  int $0x80\n");
static_assert(kLinuxRtSigreturn == 173, "the restorer's system call number");

struct LinuxPollFd {
  int fd;
  short events;
  short revents;
};

// Waits for one wake-up byte, up to `ms` milliseconds (-1: for ever): the byte, or -1 when none came.
int WaitForWake(int ms) {
  LinuxPollFd wait = {wakeRead, 1 /* POLLIN */, 0};
  for (;;) {
    const long ready = LinuxCall4(kLinuxPoll, reinterpret_cast<long>(&wait), 1, ms, 0);
    if (ready == -kLinuxEintr) continue;
    if (ready <= 0) return -1;
    char byte;
    const long got = LinuxCall4(kLinuxRead, wakeRead, reinterpret_cast<long>(&byte), 1, 0);
    if (got == 1) return byte;
    if (got != -kLinuxEagain && got != -kLinuxEintr) return -1;
  }
}

// The first signal lets plughost stop in order; a second one, or the first left unanswered for
// kOrderlyStopMs, stops it at once, its temporary files removed, as the Linux build stops. When
// plughost ends in order it says so (kWatchEnds), and the thread ends before the process does:
// no thread of it is left inside a Linux call that Wine does not know of while Wine takes the
// process down.
DWORD WINAPI WatchLinuxSignals(void*) {
  const int first = WaitForWake(-1);
  if (first <= 0) return 0;
  const int second = WaitForWake(kOrderlyStopMs);
  if (second == kWatchEnds) return 0;
  const bool again = second > 0;
  std::fprintf(stderr, "plughost: %s: stopped at once, its temporary files removed\n",
               again ? "interrupted again" : "not stopped within 2 s of the signal (a read that waits for input)");
  std::fflush(stderr);
  RemoveTemporariesNow();
  EndByLinuxSignal(static_cast<int>(*linuxCaught));
  return 0;
}

}  // namespace

bool CatchLinuxStopSignals(volatile long* caught, volatile int* abort) {
  if (!UnderWineOnLinux() || wakeRead >= 0) return false;
  int ends[2];
  if (LinuxCall4(kLinuxPipe2, reinterpret_cast<long>(ends), kLinuxOCloexec | kLinuxONonblock, 0, 0) != 0) return false;
  linuxCaught = caught;
  linuxAbort = abort;
  wakeRead = ends[0];
  wakeWrite = ends[1];
  watcherThread = CreateThread(nullptr, 64 * 1024, WatchLinuxSignals, nullptr, 0, nullptr);
  if (watcherThread == nullptr) {
    // No handler was installed and no thread has them: the two descriptors this call made go.
    LinuxCall4(kLinuxClose, ends[0], 0, 0, 0);
    LinuxCall4(kLinuxClose, ends[1], 0, 0, 0);
    wakeRead = wakeWrite = -1;
    return false;
  }
  LinuxSigaction action = {};
  action.handler = reinterpret_cast<unsigned long>(&PlughostLinuxStopSignal);
  // Restarted calls leave Wine's own waits as they are; plughost sees the flag at its next look.
  action.flags = kLinuxSaSiginfo | kLinuxSaRestart | kLinuxSaRestorer;
  action.restorer = reinterpret_cast<unsigned long>(&PlughostLinuxRestorer);
  bool ok = true;
  for (const long signal : {kLinuxSigterm, kLinuxSighup})
    ok = LinuxCall4(kLinuxRtSigaction, signal, reinterpret_cast<long>(&action), 0, 8) == 0 && ok;
  return ok;
}

void StopLinuxSignalWatch() {
  if (watcherThread == nullptr) return;
  // A signal from now on has its default action: plughost is ending anyway.
  if (*linuxCaught == 0) {
    DefaultLinuxAction(kLinuxSigterm);
    DefaultLinuxAction(kLinuxSighup);
  }
  LinuxCall4(kLinuxWrite, wakeWrite, reinterpret_cast<long>(&kWatchEnds), 1, 0);
  // No time limit: the watcher either reads that byte and returns, or is stopping the process
  // itself. A limit would let the process end with the thread still inside its Linux poll, which
  // is what this wait is for.
  WaitForSingleObject(watcherThread, INFINITE);
  CloseHandle(watcherThread);
  watcherThread = nullptr;
}

void EndByLinuxSignal(int signal) {
  std::fflush(nullptr);
  DefaultLinuxAction(signal);
  LinuxCall4(kLinuxKill, LinuxCall4(kLinuxGetpid, 0, 0, 0, 0), signal, 0, 0);
  // The signal is pending and not blocked on this thread: the process ends before this returns.
  ExitProcess(128 + signal);
}

bool BeginWriteLimit(int64_t bytes, std::string* error) {
  if (bytes < 0) return true;
  *error = "a limit on the output's size needs a file-size limit of the system's, which Windows does not have";
  return false;
}

void EndWriteLimit() {}

bool IgnoreFileSizeSignal() {
  if (!UnderWineOnLinux()) return false;
  LinuxSigaction ignore = {};
  ignore.handler = kLinuxSigIgn;
  return LinuxCall4(kLinuxRtSigaction, kLinuxSigxfsz, reinterpret_cast<long>(&ignore), 0, 8) == 0;
}

}  // namespace plughost

#endif
