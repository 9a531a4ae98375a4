// The window's modal questions to the user: message boxes and the firmware file dialog. The
// window asks through this, so that a test can read and answer what would be shown.
#pragma once

#include "ui_win32/win32_api.h"

#include <optional>
#include <string>

namespace corva::win {

class Prompts {
 public:
  virtual ~Prompts() = default;
  // A message box as MessageBoxW shows it (`flags`: MB_ buttons, icon, default button); returns
  // the button pressed (IDOK, IDYES, IDNO).
  virtual int Box(HWND owner, const std::wstring& text, const std::wstring& title, UINT flags) = 0;
  // The firmware file dialog, opened in `folder`; nullopt on Cancel.
  virtual std::optional<std::wstring> ChooseFile(HWND owner, const std::wstring& folder) = 0;
};

// The system's message box and file-open dialog.
Prompts& SystemPrompts();

}  // namespace corva::win
