#include "ui_win32/win32_front_end.h"

#include <utility>

#include "platform/system.h"

namespace corva::win {

void Win32FrontEnd::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  PostMessageW(window_, message, wParam, lParam);
}

void Win32FrontEnd::PortSelected(const std::string& port, int baud) {
  SendMessageW(window_, WM_USER_PORT_SELECTED, reinterpret_cast<WPARAM>(&port), reinterpret_cast<LPARAM>(&baud));
}


int Win32FrontEnd::Confirm(const std::string& text, int stringId) {
  const LRESULT answer = SendMessageW(window_, WM_USER_CONFIRM, text.empty() ? 0 : reinterpret_cast<WPARAM>(&text),
                                      static_cast<LPARAM>(stringId));
  return answer == IDYES ? IDYES : IDNO;
}

bool Win32FrontEnd::RunPortSetup(PortChoice* choice) {
  return SendMessageW(window_, WM_APP_PORT_SETUP, 0, reinterpret_cast<LPARAM>(choice)) == 1;
}

void Win32FrontEnd::ShowMessageBox(const std::string& text, const std::string& title, BoxIcon icon, bool wait) {
  if (wait) {
    EngineBox box{text, title, icon};
    SendMessageW(window_, WM_APP_ENGINE_BOX, 0, reinterpret_cast<LPARAM>(&box));
    return;
  }
  // The main window owns the box from here on and frees it once shown.
  auto* box = new EngineBox{text, title, icon};
  if (!PostMessageW(window_, WM_APP_ENGINE_BOX, 1, reinterpret_cast<LPARAM>(box))) delete box;
}

void Win32FrontEnd::PostNote(HistoryNote note) {
  // The main window owns the note from here on and frees it once applied.
  auto* posted = new HistoryNote(std::move(note));
  if (!PostMessageW(window_, WM_APP_HISTORY_NOTE, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

void Win32FrontEnd::DockIdentified(const DockReport& report) {
  HistoryNote note;
  note.kind = HistoryNote::Dock;
  note.report = report;
  PostNote(std::move(note));
}

void Win32FrontEnd::LoaderImei(const std::string& imei) {
  HistoryNote note;
  note.kind = HistoryNote::Imei;
  note.imei = imei;
  PostNote(std::move(note));
}

void Win32FrontEnd::ImageWritten(int32_t romType) {
  HistoryNote note;
  note.kind = HistoryNote::Image;
  note.romType = romType;
  PostNote(std::move(note));
}

void Win32FrontEnd::FirmwareTaken(const FirmwareFacts& facts) {
  HistoryNote note;
  note.kind = HistoryNote::Firmware;
  note.firmware = facts;
  PostNote(std::move(note));
}

void Win32FrontEnd::RunOnWindowThread(std::function<void()> task) {
  // The main window owns the task from here on and frees it once run.
  auto* posted = new std::function<void()>(std::move(task));
  if (!PostMessageW(window_, WM_APP_ENGINE_TURN, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

void Win32FrontEnd::DebugOutput(const std::string& text) { platform::WriteDebugChannel(text); }

}  // namespace corva::win
