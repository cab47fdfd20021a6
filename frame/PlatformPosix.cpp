// The Windows calls of the plug-in on POSIX systems: the dialog, version and library calls through
// the window-system stand-in (which also reads and writes the record's file, as KERNEL32 does), and
// the library's attach notification.
#if !defined(_WIN32)

#include <dlfcn.h>

#include "frame/LoaderEntry.h"
#include "frame/Platform.h"
#include "winstub/WinSystem.h"

// The window system's part is played by libwinstub.so, which answers like USER32 and KERNEL32; the
// host tells it what the user does in each dialog.
intptr_t RunModalDialog(int templateId, WindowRef parent, PlatformDialogProc proc, intptr_t param) {
  // The template goes by number, as MAKEINTRESOURCE passes it.
  const char* templateName = reinterpret_cast<const char*>(static_cast<uintptr_t>(templateId));
  return DialogBoxParamA(moduleHandle, templateName, parent, proc, param);
}

void DialogCheckRadio(WindowRef dialog, int first, int last, int check) { CheckRadioButton(dialog, first, last, check); }

bool DialogIsChecked(WindowRef dialog, int id) { return IsDlgButtonChecked(dialog, id) == WinChecked; }

void DialogEnd(WindowRef dialog, intptr_t result) { EndDialog(dialog, result); }

uint32_t SystemVersion() { return GetVersion(); }

PlatformLibrary LoadSystemLibrary(const char* name) { return LoadLibraryA(name); }

PlatformFunction FindLibraryFunction(PlatformLibrary library, const char* name) {
  return GetProcAddress(library, name);
}

void FreeSystemLibrary(PlatformLibrary library) { FreeLibrary(library); }

namespace {
// The dynamic loader's counterpart of DllMain: the library attaches as it is loaded, so the version
// probe has run before the host's first call, as on Windows. The module handle is the address the
// library was loaded at, as an instance handle is on Windows.
__attribute__((constructor)) REALIGNED_ENTRY void AttachLibrary() {
  Dl_info self{};
  const bool found = dladdr(reinterpret_cast<void*>(&AttachLibrary), &self) != 0;
  DllEntry(found ? self.dli_fbase : nullptr, kLoaderProcessAttach, nullptr);
}
}  // namespace

#endif
