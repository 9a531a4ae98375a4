// The main window's actions: Start, Open, Exit, Port Setup, About, drag and drop, the logo's web
// page and the accelerators with the development-mode key sequence.
#include "ui_win32/main_window.h"

#include <cwctype>

#include "platform/win32/wide.h"
#include "ui_win32/dialogs.h"

namespace corva::win {

using platform::win32::Narrow;
using platform::win32::Widen;

namespace {
// The maker's page the logo opens; the setting WEB/URL replaces it.
constexpr const char* kDefaultMakerPage = "https://www.kestova.com/";
constexpr UINT_PTR kSequenceTimer = 1;
constexpr UINT kSequenceIntervalMs = 500;

std::wstring ControlText(HWND control) {
  const int length = GetWindowTextLengthW(control);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  return text;
}
}  // namespace

void MainWindow::PostToEngine(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (engine_) engine_->Post(message, wParam, lParam);
}

void MainWindow::OnCommand(int id) {
  switch (id) {
    case IDC_START:
      Start();
      return;
    case IDC_START_HIDDEN:
      StartAction();
      return;
    case IDC_OPEN:
    case IDC_OPEN_HIDDEN:
      Open();
      return;
    case IDC_EXIT:
      Exit();
      return;
    case IDC_EXIT_HIDDEN:
      if (!closing_) {
        closing_ = true;
        PostToEngine(WM_CLOSE, 0, 0);
      }
      return;
    case IDC_PORT_SETUP:
    case IDC_PORT_SETUP_HIDDEN:
      PortSetup();
      return;
    case ID_DEV_STEP_1:
    case ID_DEV_STEP_2:
    case ID_DEV_STEP_3:
    case ID_DEV_STEP_4:
      RunSequenceCommand(id);
      return;
    case ID_LOG_WINDOW_SHOW:
      if (developmentMode_ != 0) PostToEngine(WM_USER_LOG_WINDOW, 0, LOG_WINDOW_SHOW);
      return;
    case ID_LOG_WINDOW_HIDE:
      PostToEngine(WM_USER_LOG_WINDOW, 0, LOG_WINDOW_HIDE);
      return;
    default:
      return;  // IDOK and IDCANCEL (Enter, Esc): the window never closes on them
  }
}

void MainWindow::Start() {
  // The start goes ahead whatever the dialog returns; the engine reports a missing file.
  if (ControlText(GetDlgItem(window_, IDC_FILE_PATH)).empty()) Open();
  StartAction();
}

void MainWindow::StartAction() {
  if (!AcquireRunMutex()) return;  // another window's download is going on (run_guards.cpp)
  SendDlgItemMessageW(window_, IDC_PROGRESS, PBM_SETPOS, 0, 0);
  if (engine_) engine_->SetFilePath(Narrow(ControlText(GetDlgItem(window_, IDC_FILE_PATH))));
  const intptr_t boot = IsDlgButtonChecked(window_, IDC_FORCE_BOOT) == BST_CHECKED ? 1 : 0;
  const intptr_t btWifi = IsDlgButtonChecked(window_, IDC_FORCE_BT_WIFI) == BST_CHECKED ? 1 : 0;
  const intptr_t stack = IsDlgButtonChecked(window_, IDC_FORCE_STACK) == BST_CHECKED ? 1 : 0;
  runActive_ = true;
  PostToEngine(WM_USER_START_UPGRADE, 0, boot * 4 + stack * 2 + btWifi);
}

bool MainWindow::Open() {
  SetStatus(std::wstring(58, L' '));
  SendDlgItemMessageW(window_, IDC_PROGRESS, PBM_SETPOS, 0, 0);
  const std::wstring current = ControlText(GetDlgItem(window_, IDC_FILE_PATH));
  std::wstring folder;
  if (const size_t slash = current.find_last_of(L"\\/"); slash != std::wstring::npos) folder = current.substr(0, slash);

  wchar_t file[32768] = {};
  static const wchar_t kFilter[] =
      L"CorvaDockBinaryZip file(*.cbz)\0*.cbz\0bin file(*.bin)\0*.bin\0All files(*.*)\0*.*\0";
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = window_;
  dialog.lpstrFilter = kFilter;
  dialog.lpstrFile = file;
  dialog.nMaxFile = static_cast<DWORD>(std::size(file));
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.lpstrDefExt = L"bin";
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
  if (!GetOpenFileNameW(&dialog)) return false;
  SetFilePath(file);
  return true;
}

void MainWindow::Exit() {
  if (closing_ || exitQuestionOpen_) return;
  if (!engine_) {
    closing_ = true;
    PostQuitMessage(0);
    return;
  }
  if (ui::ExitNeedsQuestion(upgradeInProgress_, runActive_, engine_)) {
    // A dock in its loader must not be left there unasked; No is the default, so that an Enter
    // in haste keeps the window.
    exitQuestionOpen_ = true;
    const bool yes = Ask(Widen(MessageText(IDS_EXIT_QUESTION)), true) == IDYES;
    exitQuestionOpen_ = false;
    if (!yes || closing_) return;
  }
  closing_ = true;
  PostToEngine(WM_CLOSE, 0, 0);
}

void MainWindow::PortSetup() {
  if (!engine_) return;
  const std::optional<PortChoice> choice = RunPortSetup(window_, engine_->SerialPorts(), PortChoice{});
  if (!choice) return;
  portName_ = choice->port;
  baudRate_ = std::atoi(choice->baud.c_str());
  engine_->SelectPort(portName_, baudRate_);
}

void MainWindow::RunAboutBox() { RunAbout(window_); }

void MainWindow::DropFiles(HDROP drop) {
  // Last to first, so the first file of the drop is the one kept.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = count; i-- > 0;) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring path(length + 1, L'\0');
    DragQueryFileW(drop, i, path.data(), length + 1);
    path.resize(length);
    SetFilePath(path);
  }
  DragFinish(drop);
}

void MainWindow::OnLogoButton(bool down, POINT at) {
  const RECT area = LogoArea();
  const bool inside = PtInRect(&area, at) != 0;
  if (down) {
    if (inside) logoPressed_ = true;
    return;
  }
  const bool open = inside && logoPressed_;
  logoPressed_ = false;
  if (!open) return;
  const std::wstring page = MakerPage();
  // The page itself is opened, with the user's browser: never a program named by the setting.
  if (!page.empty()) ShellExecuteW(window_, L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::wstring MainWindow::MakerPage() const {
  const std::wstring page = Widen(settings_.GetString("WEB", "URL", kDefaultMakerPage));
  // The setting is outside input: only a web page may be opened, never a file or another handler.
  std::wstring lower;
  for (wchar_t c : page) lower += static_cast<wchar_t>(std::towlower(c));
  size_t host = 0;
  if (lower.rfind(L"https://", 0) == 0) host = 8;
  else if (lower.rfind(L"http://", 0) == 0) host = 7;
  else return {};
  if (page.size() <= host || page[host] == L'/') return {};
  for (wchar_t c : page)
    if (c <= L' ' || c == L'"' || c == L'<' || c == L'>' || c == L'\\' || c == L'^' || c == L'`' || c == L'|' ||
        c == 0x7F)
      return {};
  return page;
}

void MainWindow::RunSequenceCommand(int command) {
  const int step = command - ID_DEV_STEP_1;  // 0 to 3
  for (int i = 0; i < step; ++i)
    if (!sequenceSteps_[i]) return;  // out of order: ignored
  if (step < 3) {
    sequenceSteps_[step] = true;
    SetTimer(window_, kSequenceTimer, kSequenceIntervalMs, nullptr);
    return;
  }
  KillTimer(window_, kSequenceTimer);
  sequenceSteps_[0] = sequenceSteps_[1] = sequenceSteps_[2] = false;
  // Flips the engine's debug echo; the title and the Port Setup button stay as they are.
  PostToEngine(WM_USER_LOG_DEBUG_ECHO, 0, developmentMode_ == 1 ? DEBUG_ECHO_OFF : DEBUG_ECHO_ON);
  developmentMode_ = developmentMode_ == 1 ? 0 : 1;
}

}  // namespace corva::win
