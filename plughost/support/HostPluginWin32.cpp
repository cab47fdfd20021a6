// Loading the plug-in on Windows, with LoadLibrary. Its imports of PLUGIN.dll resolve to the copy
// this process already has loaded.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "HostPlugin.h"

namespace plughost {

void* OpenModule(const std::string& path, std::string* error) {
  // No message box of the system's if the module or one of its imports is missing.
  const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryA(path.c_str());
  const DWORD code = GetLastError();
  SetErrorMode(oldMode);
  if (module == nullptr) {
    char text[256] = "";
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                   text, sizeof text, nullptr);
    std::string message(text, n);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
      message.pop_back();
    *error = message.empty() ? "system error " + std::to_string(code) : message;
  }
  return reinterpret_cast<void*>(module);
}

void* ModuleExport(void* module, const char* name) {
  // FARPROC to an untyped pointer: the caller casts it to the entry point's real type.
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void CloseModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

}  // namespace plughost

#endif
