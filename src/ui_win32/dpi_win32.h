// The Windows side of dpi.h: a window's DPI and the size of its frame at a DPI, through the
// per-monitor calls where the system has them (Windows 10 1607 and later), the system DPI and
// the plain calls on older systems.
#pragma once

#include "ui_win32/win32_api.h"

#include "ui_win32/dpi.h"

namespace corva::win {

// The DPI `window` is drawn at.
int WindowDpi(HWND window);

// Outer size minus client size of a window with `window`'s styles at `dpi` (caption, borders).
PixelSize FrameSizeFor(HWND window, int dpi);

// A dialog of a per-monitor (v2) process is rescaled by the dialog manager on its own when it
// moves to a screen of another DPI; the main window places its controls itself (WM_DPICHANGED),
// so that scaling is turned off where the system offers it.
void TakeOverDialogScaling(HWND dialog);

}  // namespace corva::win
