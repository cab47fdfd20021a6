// The loader entry: keeps the plug-in's module handle and runs the version probe at every notification.
#include "frame/LoaderEntry.h"

#include "ui/Version.h"

ModuleRef moduleHandle = nullptr;

int32_t DllEntry(ModuleRef module, uint32_t reason, void*) {
  if (reason == kLoaderProcessAttach) moduleHandle = module;
  // Thread attach and detach notifications repeat the probe; it writes the same answer each time.
  ProbeWindowsVersion();
  return 1;
}
