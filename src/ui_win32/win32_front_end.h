// The engine's front end in the Windows window: every notification becomes a window message to
// the main window, posted or sent as the contract says. A send blocks the engine thread until
// the main window's thread has handled it (a question, the engine's port setup), as SendMessage
// does between threads.
#pragma once

#include <functional>

#include "ui_win32/win32_api.h"

namespace corva::win {

class Win32FrontEnd final : public FrontEnd {
 public:
  // The main window: set before the engine thread starts.
  void SetWindow(HWND window) { window_ = window; }

  void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void PortSelected(const std::string& port, int baud) override;
  int Confirm(const std::string& text, int stringId) override;
  bool RunPortSetup(PortChoice* choice) override;
  void ShowMessageBox(const std::string& text, const std::string& title, BoxIcon icon, bool wait) override;
  void DebugOutput(const std::string& text) override;
  // The run's facts for its history row, handed to the main window's thread.
  void DockIdentified(const DockReport& report) override;
  void LoaderImei(const std::string& imei) override;
  void ImageWritten(int32_t romType) override;
  void FirmwareTaken(const FirmwareFacts& facts) override;

  // Runs `task` on the main window's thread, behind every notification posted so far. Any thread.
  void RunOnWindowThread(std::function<void()> task);

 private:
  void PostNote(HistoryNote note);
  HWND window_ = nullptr;
};

}  // namespace corva::win
