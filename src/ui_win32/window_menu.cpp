// The window's menu (ui_common/window_menu.h): the menu button on the panel, the Menu key,
// Shift+F10 and a right-click open it; About, History, Copy log and Open log folder.
#include "ui_win32/main_window.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/files.h"
#include "platform/win32/wide.h"
#include "ui_common/window_menu.h"

namespace corva::win {

using platform::win32::Widen;

namespace {

int CommandId(ui::MenuCommand command) {
  switch (command) {
    case ui::MenuCommand::About: return IDM_ABOUT;
    case ui::MenuCommand::History: return IDM_HISTORY;
    case ui::MenuCommand::CopyLog: return IDM_COPY_LOG;
    case ui::MenuCommand::OpenLogFolder: return IDM_OPEN_LOG_FOLDER;
  }
  return 0;
}

}  // namespace

void MainWindow::OpenWindowMenu(std::optional<POINT> at) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  for (const ui::MenuEntry& entry : ui::kWindowMenu) {
    if (entry.separatorBefore) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    bool enabled = true;
    if (entry.command == ui::MenuCommand::CopyLog) enabled = !logFile_.empty();
    if (entry.command == ui::MenuCommand::OpenLogFolder) enabled = !logFolder_.empty();
    AppendMenuW(menu, MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED), CommandId(entry.command),
                Widen(ui::MenuText(entry.command)).c_str());
  }
  POINT where{};
  if (at) {
    where = *at;
  } else {
    // Under the menu button, as a click on it opens it.
    RECT button;
    GetWindowRect(GetDlgItem(window_, IDC_MENU), &button);
    where = {button.left, button.bottom};
  }
  const int command = prompts_->Menu(window_, menu, where);
  DestroyMenu(menu);
  if (command != 0) RunMenuCommand(command);
}

void MainWindow::RunMenuCommand(int command) {
  switch (command) {
    case IDM_ABOUT: RunAboutBox(); return;
    case IDM_HISTORY: ShowHistory(); return;
    case IDM_COPY_LOG: CopyLog(); return;
    case IDM_OPEN_LOG_FOLDER: OpenLogFolder(); return;
    default: return;
  }
}

void MainWindow::CopyLog() {
  if (logFile_.empty()) return;
  // The whole log of this start, as its file holds it; lines end in CR LF for the programs it is
  // pasted into.
  std::ifstream file(platform::PathFromUtf8(logFile_), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::wstring wide;
  for (wchar_t c : Widen(text)) {
    if (c == L'\n' && (wide.empty() || wide.back() != L'\r')) wide += L'\r';
    wide += c;
  }
  if (!OpenClipboard(window_)) return;
  EmptyClipboard();
  const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* target = GlobalLock(memory)) {
      std::memcpy(target, wide.c_str(), bytes);
      GlobalUnlock(memory);
      if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
    } else {
      GlobalFree(memory);
    }
  }
  CloseClipboard();
}

}  // namespace corva::win
