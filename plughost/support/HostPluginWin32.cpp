// Loading the plug-in on Windows, with LoadLibrary. Its imports of PLUGIN.dll resolve to the copy
// this process already has loaded.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>

#include "HostPlugin.h"
#include "HostQuirks.h"

namespace plughost {

namespace {

UINT Limited(UINT count, uint32_t limit) { return limit != 0 && count > limit ? limit : count; }

// KERNEL32's _lread and _lwrite as a system that moves fewer bytes a call answers them.
UINT WINAPI ShortRead(HFILE file, LPVOID buffer, UINT count) {
  return _lread(file, buffer, Limited(count, CurrentHostQuirks().readCount));
}

UINT WINAPI ShortWrite(HFILE file, LPCCH buffer, UINT count) {
  return _lwrite(file, buffer, Limited(count, CurrentHostQuirks().writeCount));
}

// With the read or write quirk in force, the module's imports of _lread and _lwrite are pointed at
// the two above, so that the plug-in meets short counts from the system as well as from FSRead. A
// test's quirk only: without one the module is left exactly as the loader made it.
void RouteFileCalls(HMODULE module) {
  const HostQuirks& quirks = CurrentHostQuirks();
  if (quirks.readCount == 0 && quirks.writeCount == 0) return;
  uint8_t* base = reinterpret_cast<uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return;
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d) {
    if (_stricmp(reinterpret_cast<const char*>(base + d->Name), "KERNEL32.dll") != 0 || d->OriginalFirstThunk == 0)
      continue;
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const char* name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name;
      DWORD_PTR replacement = 0;
      if (std::strcmp(name, "_lread") == 0) replacement = reinterpret_cast<DWORD_PTR>(&ShortRead);
      if (std::strcmp(name, "_lwrite") == 0) replacement = reinterpret_cast<DWORD_PTR>(&ShortWrite);
      if (replacement == 0) continue;
      DWORD was = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &was)) continue;
      slots->u1.Function = replacement;
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, was, &was);
    }
  }
}

}  // namespace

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
  } else {
    RouteFileCalls(module);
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
