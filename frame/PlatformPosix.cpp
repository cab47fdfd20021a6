// The Windows calls of the plug-in on POSIX systems: file reads and writes on a descriptor, the
// dialog, version and library calls through the window-system stand-in, and the library's attach
// notification.
#if !defined(_WIN32)

#include <cerrno>

#include <dlfcn.h>
#include <unistd.h>

#include "frame/LoaderEntry.h"
#include "frame/Platform.h"
#include "winstub/WinSystem.h"

namespace {
const uint32_t kFileError = 0xFFFFFFFFu;
}  // namespace

// Like _lread: reads until `count` bytes are in or the file ends; a short count means end of file.
extern "C" uint32_t _lread(int32_t file, void* buffer, uint32_t count) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::read(file, out + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kFileError;
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return done;
}

extern "C" uint32_t _lwrite(int32_t file, const void* buffer, uint32_t count) {
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::write(file, in + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? kFileError : done;
    done += static_cast<uint32_t>(n);
  }
  return done;
}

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
__attribute__((constructor)) void AttachLibrary() {
  Dl_info self{};
  const bool found = dladdr(reinterpret_cast<void*>(&AttachLibrary), &self) != 0;
  DllEntry(found ? self.dli_fbase : nullptr, kLoaderProcessAttach, nullptr);
}
}  // namespace

#endif
