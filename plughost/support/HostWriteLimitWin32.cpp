// The write limit on Windows: the system has no per-process file-size limit to lower, so a save
// runs without one and a limit asked for is refused. Under Wine on Linux the process does have the
// user's limit (ulimit -f), and its signal, which is ignored here as on Linux.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>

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

}  // namespace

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
