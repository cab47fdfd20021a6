// The operating system's calls that the plug-in makes itself: file reads and writes on the record's
// file handle, the modal dialog box, the system version and libraries loaded at run time. Windows
// builds use the real ones; others go through the window-system stand-in, libwinstub.so.
#pragma once

#include <cstdint>

#include "host/PluginLibrary.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The calling convention of the system's own libraries.
#define SYSTEMCALL __stdcall

// The plug-in writes untyped bytes; Windows declares _lwrite's buffer as characters.
inline uint32_t _lwrite(int32_t file, const void* buffer, uint32_t count) {
  return ::_lwrite(file, static_cast<LPCCH>(buffer), count);
}
#else
#define SYSTEMCALL
// Windows' _lread and _lwrite, from the window-system stand-in: the count transferred, or 0xFFFFFFFF
// on error.
extern "C" uint32_t _lread(int32_t file, void* buffer, uint32_t count);
extern "C" uint32_t _lwrite(int32_t file, const void* buffer, uint32_t count);
#endif

// Marks every function that the host or the system calls into: ENTRYPOINT1, the loader's entries and
// the dialog procedure. A 32-bit Windows host promises only 4-byte stack alignment at such a call,
// and other compilers keep no more, while the code inside (zlib-ng's CRC and the vector filters)
// spills to 16-byte-aligned stack slots. Realigning once at each door costs a few instructions per
// call; everything called from inside keeps the 16 bytes the compiler maintains.
#define REALIGNED_ENTRY __attribute__((force_align_arg_pointer))

// The plug-in's own module as the loader handed it over; the dialog templates are found through it.
typedef void* ModuleRef;

// Kept by the loader entry (frame/LoaderEntry.cpp) when the library attaches; null before that.
extern ModuleRef moduleHandle;

// The dialog procedure type of the host's AboutDlgProc and the plug-in's own dialogs.
typedef intptr_t(DIALOGCALL* PlatformDialogProc)(WindowRef dialog, uint32_t message, uintptr_t wParam,
                                                 intptr_t lParam);

// Runs the modal dialog of template `templateId` from the plug-in's resources; answers the value the
// dialog ended with, or -1 when it could not be shown.
intptr_t RunModalDialog(int templateId, WindowRef parent, PlatformDialogProc proc, intptr_t param);

// The dialog manager's calls on a running dialog.
void DialogCheckRadio(WindowRef dialog, int first, int last, int check);
bool DialogIsChecked(WindowRef dialog, int id);
void DialogEnd(WindowRef dialog, intptr_t result);

// The system's version word: the major version in the low byte.
uint32_t SystemVersion();

// A system library loaded at run time, null when it could not be loaded; callers then carry on
// without it. On POSIX systems the window-system stand-in (winstub/) answers for the system.
typedef void* PlatformLibrary;
// An export found by name, untyped: the caller casts it to the function's real type. The type
// void(*)() converts to any other function pointer type without a cast warning.
typedef void (*PlatformFunction)();

PlatformLibrary LoadSystemLibrary(const char* name);
// Null when the library has no export of that name.
PlatformFunction FindLibraryFunction(PlatformLibrary library, const char* name);
void FreeSystemLibrary(PlatformLibrary library);
