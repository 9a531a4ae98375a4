// The window's modal questions to the user: message boxes, the firmware file dialog and its
// popup menu. The window asks through this, so that a test can read and answer what would be
// shown.
#pragma once

#include "ui_win32/win32_api.h"

#include <optional>
#include <string>

namespace corva::win {

class Prompts {
 public:
  virtual ~Prompts() = default;
  // A message box as MessageBoxW shows it (`flags`: MB_ buttons, icon, default button); returns
  // the button pressed (IDOK, IDYES, IDNO), or IDCANCEL when the window closed it (CloseBox).
  virtual int Box(HWND owner, const std::wstring& text, const std::wstring& title, UINT flags) = 0;
  // Closes the innermost box still open on this thread, unanswered: its Box returns IDCANCEL.
  // Called from a message the box's own loop dispatched.
  virtual void CloseBox() = 0;
  // The firmware file dialog, opened in `folder`; nullopt on Cancel.
  virtual std::optional<std::wstring> ChooseFile(HWND owner, const std::wstring& folder) = 0;
  // A popup menu at `at` (screen pixels); the command chosen, 0 for none.
  virtual int Menu(HWND owner, HMENU menu, POINT at) = 0;
};

// The system's message box, file-open dialog and popup menu.
Prompts& SystemPrompts();

}  // namespace corva::win
