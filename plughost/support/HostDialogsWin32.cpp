// The dialog helpers' window calls on Windows, through USER32.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "HostDialogs.h"

namespace plughost {

namespace {
HWND ToWindow(WindowRef window) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(window)); }
}  // namespace

void EndHostDialog(WindowRef dialog, intptr_t result) { EndDialog(ToWindow(dialog), result); }

void CentreWindow(WindowRef window) {
  const HWND w = ToWindow(window);
  RECT own;
  if (!GetWindowRect(w, &own)) return;
  RECT area;
  const HWND owner = GetWindow(w, GW_OWNER);
  // A window without an owner (plughost has no main window) is centred in the screen's work area.
  if (owner == nullptr || !GetWindowRect(owner, &area)) SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  const int width = own.right - own.left, height = own.bottom - own.top;
  const int x = area.left + ((area.right - area.left) - width) / 2;
  const int y = area.top + ((area.bottom - area.top) - height) / 2;
  SetWindowPos(w, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace plughost

#endif
