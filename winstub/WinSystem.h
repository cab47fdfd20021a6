// The window system's calls as programs on Linux make them here: modal dialog boxes and their radio
// buttons, the system's version word and libraries loaded at run time, with the names and meanings
// of their Windows counterparts in USER32 and KERNEL32.
//
// libwinstub.so plays the system's part: the plug-in's POSIX platform layer and the host's support
// library call these as they would call USER32 and KERNEL32 on Windows. What a user would do in a
// dialog comes from the host, through WinStub.h.
#pragma once

#include <stdint.h>

#define WINSTUB_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Window handles are 32-bit values, as they travel through the host record.
typedef uint32_t WinWindow;
// A dialog procedure (window, message, wParam, lParam): true when it handled the message.
typedef intptr_t (*WinDialogProc)(WinWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
// A library loaded at run time, and an export found in it by name.
typedef void* WinLibrary;
typedef void (*WinFunction)(void);

// The messages a dialog manager sends to a dialog procedure.
enum { WinInitDialog = 0x0110, WinCommand = 0x0111 };
// The command ids of the OK and Cancel buttons, and what DialogBoxParamA answers when it cannot run.
enum { WinOk = 1, WinCancel = 2, WinDialogFailed = -1 };
// A radio button's state as IsDlgButtonChecked answers it.
enum { WinUnchecked = 0, WinChecked = 1 };

// Runs the modal dialog of template `templateName` (an integer id made into a pointer, as
// MAKEINTRESOURCE does) with `proc`; answers what the procedure passed to EndDialog, or
// WinDialogFailed when the dialog could not be shown or was never ended.
WINSTUB_API intptr_t DialogBoxParamA(void* instance, const char* templateName, WinWindow parent, WinDialogProc proc,
                                     intptr_t param);
WINSTUB_API int32_t EndDialog(WinWindow dialog, intptr_t result);
// Checks `check` and unchecks every other button from `first` to `last`.
WINSTUB_API int32_t CheckRadioButton(WinWindow dialog, int32_t first, int32_t last, int32_t check);
WINSTUB_API uint32_t IsDlgButtonChecked(WinWindow dialog, int32_t id);

// The version word: major version in the low byte, minor in the next, family in the top bit.
WINSTUB_API uint32_t GetVersion(void);

// Null when no library of that name exists here.
WINSTUB_API WinLibrary LoadLibraryA(const char* name);
WINSTUB_API WinFunction GetProcAddress(WinLibrary library, const char* name);
WINSTUB_API int32_t FreeLibrary(WinLibrary library);

// KERNEL32's file calls on the record's file, a POSIX descriptor here: the count moved (possibly
// fewer bytes than asked, which is no error), or 0xFFFFFFFF when the system refused.
WINSTUB_API uint32_t _lread(int32_t file, void* buffer, uint32_t count);
WINSTUB_API uint32_t _lwrite(int32_t file, const void* buffer, uint32_t count);

#ifdef __cplusplus
}
#endif
