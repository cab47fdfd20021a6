// The Windows side of the plug-in's own system calls: modal dialogs through USER32, the version word
// and run-time libraries through KERNEL32, and DllMain, through which the loader enters the library.
#if defined(_WIN32)

#include "frame/LoaderEntry.h"
#include "frame/Platform.h"

namespace {

// Window handles travel through the host record and the dialog procedures as 32-bit values.
HWND ToWindow(WindowRef window) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(window)); }

}  // namespace

intptr_t RunModalDialog(int templateId, WindowRef parent, PlatformDialogProc proc, intptr_t param) {
  // The procedure has DLGPROC's stdcall shape, with the window as a 32-bit value in place of an HWND;
  // going through void(*)() says so without a cast warning.
  DLGPROC dialogProc = reinterpret_cast<DLGPROC>(reinterpret_cast<void (*)()>(proc));
  return DialogBoxParamA(static_cast<HINSTANCE>(moduleHandle), MAKEINTRESOURCEA(templateId), ToWindow(parent),
                         dialogProc, static_cast<LPARAM>(param));
}

void DialogCheckRadio(WindowRef dialog, int first, int last, int check) {
  CheckRadioButton(ToWindow(dialog), first, last, check);
}

bool DialogIsChecked(WindowRef dialog, int id) { return IsDlgButtonChecked(ToWindow(dialog), id) == BST_CHECKED; }

void DialogEnd(WindowRef dialog, intptr_t result) { EndDialog(ToWindow(dialog), result); }

uint32_t SystemVersion() { return GetVersion(); }

PlatformLibrary LoadSystemLibrary(const char* name) { return LoadLibraryA(name); }

PlatformFunction FindLibraryFunction(PlatformLibrary library, const char* name) {
  return reinterpret_cast<PlatformFunction>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeSystemLibrary(PlatformLibrary library) { FreeLibrary(static_cast<HMODULE>(library)); }

// The C runtime's loader entry, which constructs the statics and then calls DllMain.
extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE instance, DWORD reason, LPVOID reserved);

// The library's entry as the loader calls it (the link names it the image's entry point): it only
// realigns the stack and runs the C runtime's entry, so that the runtime's start-up, the static
// constructors and DllMain all run on an aligned stack whatever the loading thread keeps. It must
// not become a jump to the runtime's entry, which would skip the realignment: the realigned frame
// keeps it a call.
extern "C" REALIGNED_ENTRY BOOL WINAPI PluginLoaderEntry(HANDLE instance, DWORD reason, LPVOID reserved) {
  return DllMainCRTStartup(instance, reason, reserved);
}

// DllMain hands every notification to the plug-in's own loader entry.
extern "C" REALIGNED_ENTRY BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  return DllEntry(instance, reason, reserved);
}

#endif
