// The main window's actions: Start, Open, Exit, Port Setup, About, drag and drop, the logo's web
// page and the accelerators with the development-mode key sequence.
#include "ui_win32/main_window.h"

#include <cwctype>
#include <optional>
#include <utility>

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
    case IDC_MENU:
      OpenWindowMenu(std::nullopt);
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
  auto pathEmpty = [this] { return ControlText(GetDlgItem(window_, IDC_FILE_PATH)).empty(); };
  if (ui::StartPressed(pathEmpty()) == ui::StartStep::ChooseFileFirst) {
    Open();
    if (ui::AfterFileDialog(pathEmpty()) != ui::StartStep::StartNow) return;  // Cancel starts nothing
  }
  StartAction();
}

void MainWindow::StartAction() {
  if (!AcquireRunMutex()) return;  // another window's download is going on (run_guards.cpp)
  SendDlgItemMessageW(window_, IDC_PROGRESS, PBM_SETPOS, 0, 0);
  Apply(ui::OnStart(state_));
  firmwareNote_.clear();
  if (engine_) engine_->SetFilePath(Narrow(ControlText(GetDlgItem(window_, IDC_FILE_PATH))));
  const intptr_t boot = IsDlgButtonChecked(window_, IDC_FORCE_BOOT) == BST_CHECKED ? 1 : 0;
  const intptr_t btWifi = IsDlgButtonChecked(window_, IDC_FORCE_BT_WIFI) == BST_CHECKED ? 1 : 0;
  const intptr_t stack = IsDlgButtonChecked(window_, IDC_FORCE_STACK) == BST_CHECKED ? 1 : 0;
  PostToEngine(WM_USER_START_UPGRADE, 0, boot * 4 + stack * 2 + btWifi);
  BeginHistoryRun(ControlText(GetDlgItem(window_, IDC_FILE_PATH)));
}

bool MainWindow::Open() {
  Apply(ui::OnOpen(state_));
  SendDlgItemMessageW(window_, IDC_PROGRESS, PBM_SETPOS, 0, 0);
  const std::wstring current = ControlText(GetDlgItem(window_, IDC_FILE_PATH));
  std::wstring folder;
  if (const size_t slash = current.find_last_of(L"\\/"); slash != std::wstring::npos) folder = current.substr(0, slash);
  const std::optional<std::wstring> chosen = prompts_->ChooseFile(window_, folder);
  if (!chosen) return false;
  SetFilePath(*chosen);
  return true;
}

void MainWindow::Exit() {
  if (closing_ || exitQuestionOpen_) return;
  if (!engine_) {
    closing_ = true;
    PostQuitMessage(0);
    return;
  }
  // A dock in its loader must not be left there unasked; No is the default, so that an Enter
  // in haste keeps the window.
  std::optional<ui::Box> question = ui::ExitQuestionFor(state_, engine_->LoaderSwitchSent());
  while (question) {
    exitQuestionOpen_ = true;
    exitQuestion_ = *question;
    exitQuestionClosed_ = false;
    const bool yes = ShowRuleBox(*question) == IDYES;
    exitQuestionOpen_ = false;
    // The run's boxes that came while it unwound, now that it has gone.
    for (const ui::Box& box : std::exchange(heldBoxes_, {})) ShowRuleBox(box);
    if (!exitQuestionClosed_) {
      if (!yes || closing_) return;
      break;
    }
    // The run moved on under it: asked again as it now stands, or not at all once it has ended.
    question = std::exchange(exitQuestionNext_, std::nullopt);
    if (!question) return;
  }
  closing_ = true;
  PostToEngine(WM_CLOSE, 0, 0);
}

void MainWindow::ReviewExitQuestion() {
  if (!exitQuestionOpen_ || exitQuestionClosed_) return;
  const std::optional<ui::Box> now = ui::ExitQuestionFor(state_, engine_ && engine_->LoaderSwitchSent());
  const ui::OpenQuestion step = ui::ReviewOpenQuestion(exitQuestion_, now);
  if (step == ui::OpenQuestion::Keep) return;
  exitQuestionClosed_ = true;
  exitQuestionNext_ = step == ui::OpenQuestion::Reask ? now : std::nullopt;
  prompts_->CloseBox();
}

bool MainWindow::ExitNeedsQuestion() const {
  return ui::ExitAsks(state_, engine_ != nullptr && engine_->LoaderSwitchSent());
}

bool MainWindow::RunKey(const MSG& message) {
  std::optional<ui::Key> key;
  if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN) key = ui::Key::Enter;
  if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) key = ui::Key::Escape;
  if (message.message == WM_KEYDOWN && message.wParam == VK_F1) key = ui::Key::F1;
  if (message.message == WM_SYSKEYDOWN && message.wParam == VK_F4) key = ui::Key::AltF4;
  if (message.message == WM_KEYDOWN && message.wParam == VK_APPS) key = ui::Key::Menu;
  // F10 is a system key: Shift+F10 comes as WM_SYSKEYDOWN.
  if ((message.message == WM_SYSKEYDOWN || message.message == WM_KEYDOWN) && message.wParam == VK_F10 &&
      (GetKeyState(VK_SHIFT) & 0x8000))
    key = ui::Key::ShiftF10;
  if (!key) return false;
  // A key goes to the control that has the focus.
  const int focusedId = message.hwnd == window_ ? 0 : GetDlgCtrlID(message.hwnd);
  ui::Control focused = ui::Control::Other;
  switch (focusedId) {
    case 0: focused = ui::Control::None; break;
    case IDC_START: focused = ui::Control::Start; break;
    case IDC_OPEN: focused = ui::Control::Open; break;
    case IDC_EXIT: focused = ui::Control::Exit; break;
    case IDC_PORT_SETUP:
    case IDC_PORT_SETUP_HIDDEN: focused = ui::Control::PortSetup; break;
    case IDC_FILE_PATH: focused = ui::Control::Path; break;
    case IDC_MENU: focused = ui::Control::Menu; break;
    default: break;
  }
  auto press = [this](int id) {
    HWND button = GetDlgItem(window_, id);
    // Its own visibility (a hidden Port Setup is never pressed), whether or not the window is shown yet.
    const bool shown = button && (GetWindowLongW(button, GWL_STYLE) & WS_VISIBLE) != 0;
    if (shown && IsWindowEnabled(button)) OnCommand(id);
  };
  switch (ui::ForKey(*key, focused)) {
    case ui::KeyAction::PressStart: press(IDC_START); break;
    case ui::KeyAction::PressOpen: press(IDC_OPEN); break;
    case ui::KeyAction::PressPortSetup: press(focusedId); break;
    case ui::KeyAction::Exit: Exit(); break;
    case ui::KeyAction::About: RunAboutBox(); break;
    case ui::KeyAction::OpenMenu: OpenWindowMenu(std::nullopt); break;
    case ui::KeyAction::Nothing: break;
  }
  return true;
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
