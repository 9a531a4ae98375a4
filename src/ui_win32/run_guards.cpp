// What keeps a run whole on Windows: one download at a time on the desktop (single_run.h), no
// session end while the dock is between its loader switch and the end of the run
// (session_end.h), and the way to the run's log files.
#include "ui_win32/main_window.h"

#include <utility>

#include "platform/win32/wide.h"
#include "ui_win32/session_end.h"
#include "ui_win32/single_run.h"

namespace corva::win {

using platform::win32::Widen;

bool MainWindow::AcquireRunMutex() {
  if (runMutex_) return true;  // already held for this window's run
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kRunMutexName);
  const DWORD error = GetLastError();
  RunMutex found = RunMutex::Created;
  if (!mutex) found = error == ERROR_ACCESS_DENIED ? RunMutex::AccessDenied : RunMutex::Failed;
  else if (error == ERROR_ALREADY_EXISTS) found = RunMutex::AlreadyExists;
  const StartDecision decision = DecideStart(found);
  if (mutex && decision.holdMutex) runMutex_ = mutex;
  else if (mutex) CloseHandle(mutex);
  if (!decision.message.empty() && noticeSink_) {
    noticeSink_(Widen(decision.message));
  } else if (!decision.message.empty()) {
    const char* title = LoadString(IDS_APP_TITLE);
    MessageBoxW(window_, Widen(decision.message).c_str(), title ? Widen(title).c_str() : L"",
                MB_OK | MB_ICONINFORMATION);
  }
  return decision.start;
}

void MainWindow::ReleaseRunMutex() {
  // The object goes when its last handle is closed: another window's Start then finds none.
  if (runMutex_) CloseHandle(std::exchange(runMutex_, nullptr));
}

void MainWindow::AfterEngineMessage(UINT message, WPARAM wParam) {
  const bool runEnded = message == WM_USER_END || (message == WM_USER_BTN_CTRL && wParam == BTN_ENABLE) ||
                        message == WM_USER_WORKER_EXITED;
  if (runEnded) ReleaseRunMutex();
  UpdateShutdownBlock();
}

void MainWindow::UpdateShutdownBlock() {
  if (!window_) return;
  const SessionEndDecision decision =
      DecideSessionEnd({state_.runActive, engine_ != nullptr && engine_->LoaderSwitchSent(), state_.upgradeInProgress});
  if (decision.block && shutdownBlockReason_.empty()) {
    // Registered ahead, so that Windows can show the reason while it asks the user.
    shutdownBlockReason_ = Widen(decision.reason);
    shutdownBlocked_ = ShutdownBlockReasonCreate(window_, shutdownBlockReason_.c_str()) != 0;
  } else if (!decision.block && !shutdownBlockReason_.empty()) {
    if (shutdownBlocked_) ShutdownBlockReasonDestroy(window_);
    shutdownBlocked_ = false;
    shutdownBlockReason_.clear();
  }
}

bool MainWindow::QueryEndSession() {
  UpdateShutdownBlock();
  return !DecideSessionEnd({state_.runActive, engine_ != nullptr && engine_->LoaderSwitchSent(), state_.upgradeInProgress})
              .block;
}

void MainWindow::SetLogFile(const std::wstring& folder, const std::string& file) {
  logFolder_ = folder;
  logFile_ = file;
  if (HMENU menu = GetSystemMenu(window_, FALSE))
    EnableMenuItem(menu, IDM_OPEN_LOG_FOLDER, MF_BYCOMMAND | (folder.empty() ? MF_GRAYED : MF_ENABLED));
}

void MainWindow::OpenLogFolder() {
  if (logFolder_.empty()) return;
  ShellExecuteW(window_, L"open", logFolder_.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace corva::win
