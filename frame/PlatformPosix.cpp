// Stand-ins for the Windows calls of the plug-in on POSIX systems: file reads and writes on a
// descriptor, a modal dialog run without a window system, no run-time system libraries, and the
// library's attach notification.
#if !defined(_WIN32)

#include <cerrno>

#include <unistd.h>

#include "frame/LoaderEntry.h"
#include "frame/Platform.h"

namespace {
const uint32_t kFileError = 0xFFFFFFFFu;
const uint32_t kInitDialog = 0x0110;  // WM_INITDIALOG
const uint32_t kCommand = 0x0111;     // WM_COMMAND
const uintptr_t kOk = 1;              // IDOK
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

namespace {
// The state of the one dialog that can run at a time: its radio buttons and how it ended.
const int kMaxControl = 16384;
uint8_t checked[kMaxControl];
bool ended = false;
intptr_t endResult = 0;
}  // namespace

void DialogCheckRadio(WindowRef, int first, int last, int check) {
  for (int id = first; id <= last; ++id)
    if (id >= 0 && id < kMaxControl) checked[id] = id == check;
}

bool DialogIsChecked(WindowRef, int id) { return id >= 0 && id < kMaxControl && checked[id]; }

void DialogEnd(WindowRef, intptr_t result) {
  ended = true;
  endResult = result;
}

// A Windows version of the 4 family or later.
uint32_t SystemVersion() { return 0x0106; }

// Without a window system the dialog is opened and confirmed at once: the procedure sees the
// messages a dialog manager sends first and last, and the box ends with OK unless the procedure
// ends it otherwise.
intptr_t RunModalDialog(int, WindowRef parent, PlatformDialogProc proc, intptr_t param) {
  (void)parent;
  const WindowRef dialog = 0;
  for (uint8_t& c : checked) c = 0;
  ended = false;
  endResult = 0;
  proc(dialog, kInitDialog, 0, param);
  proc(dialog, kCommand, kOk, 0);
  return ended ? endResult : static_cast<intptr_t>(kOk);
}

// No system library such as CTL3D32.DLL exists here: loading fails, so nothing is ever looked up or freed.
PlatformLibrary LoadSystemLibrary(const char*) { return nullptr; }
PlatformFunction FindLibraryFunction(PlatformLibrary, const char*) { return nullptr; }
void FreeSystemLibrary(PlatformLibrary) {}

namespace {
// The dynamic loader's counterpart of DllMain: the library attaches as it is loaded, so the version
// probe has run before the host's first call, as on Windows. No module handle is kept: the stand-in
// dialogs need no templates.
__attribute__((constructor)) void AttachLibrary() { DllEntry(nullptr, kLoaderProcessAttach, nullptr); }
}  // namespace

#endif
