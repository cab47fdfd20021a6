// The operating system's calls that the plug-in makes itself: file reads and writes on the record's
// file handle, and the modal dialog box. Windows builds use the real ones; others get stand-ins.
#pragma once

#include <cstdint>

#include "host/PluginLibrary.h"

#if defined(_WIN32)
#include <windows.h>
#else
// Windows' _lread and _lwrite: the count transferred, or 0xFFFFFFFF on error.
extern "C" uint32_t _lread(int32_t file, void* buffer, uint32_t count);
extern "C" uint32_t _lwrite(int32_t file, const void* buffer, uint32_t count);
#endif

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
