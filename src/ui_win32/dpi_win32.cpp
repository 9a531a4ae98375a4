/*
 * Looks up the newer DPI calls in user32.dll at run time, so that the program still loads on
 * systems without them; where a call is absent, the function uses an older one or does nothing.
 * Each lookup happens once, on first use, and its result is kept in a function-local static.
 */
#include "ui_win32/dpi_win32.h"

namespace corva::win {

namespace {

template <typename Function>
Function User32(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
using AdjustForDpiCall = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
using SetDialogDpiChangeBehaviorCall = BOOL(WINAPI*)(HWND, int, int);

}  // namespace

int WindowDpi(HWND window) {
  static const auto getDpiForWindow = User32<GetDpiForWindowCall>("GetDpiForWindow");
  if (getDpiForWindow) {
    const UINT dpi = getDpiForWindow(window);
    // GetDpiForWindow gives 0 for an invalid window, and the device context is asked instead.
    if (dpi > 0) return static_cast<int>(dpi);
  }
  HDC screen = GetDC(window);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen) ReleaseDC(window, screen);
  return dpi > 0 ? dpi : kDesignDpi;
}

PixelSize FrameSizeFor(HWND window, int dpi) {
  static const auto adjustForDpi = User32<AdjustForDpiCall>("AdjustWindowRectExForDpi");
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  // The client size chosen here cancels out: a rectangle grown to -8, -31, 108, 108 leaves a frame
  // of 16 by 39 once the 100 is taken off.
  RECT rect{0, 0, 100, 100};
  const BOOL adjusted = adjustForDpi ? adjustForDpi(&rect, style, FALSE, exStyle, static_cast<UINT>(dpi))
                                     : AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  if (!adjusted) return {};
  return {rect.right - rect.left - 100, rect.bottom - rect.top - 100};
}

void TakeOverDialogScaling(HWND dialog) {
  static const auto setBehavior = User32<SetDialogDpiChangeBehaviorCall>("SetDialogDpiChangeBehavior");
  constexpr int kDisableAll = 0x0001;  // DDC_DISABLE_ALL
  if (setBehavior) setBehavior(dialog, kDisableAll, kDisableAll);
}

}  // namespace corva::win
