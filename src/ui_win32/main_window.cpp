#include "ui_win32/main_window.h"

#include <cstdio>

#include "platform/win32/wide.h"

namespace corva::win {

using platform::win32::Narrow;
using platform::win32::Widen;

namespace {

struct Placement {
  int id, x, y, width, height;
};
// Client pixels, set at start-up.
constexpr Placement kPlacements[] = {
    {IDC_START, 549, 365, 79, 25}, {IDC_OPEN, 550, 268, 79, 25},      {IDC_FILE_PATH, 223, 270, 322, 21},
    {IDC_PROGRESS, 297, 326, 270, 10}, {IDC_EXIT, 550, 415, 79, 25},  {IDC_FOOTER, 0, 455, 650, 190},
    {IDC_STATUS, 297, 305, 260, 17},
};

constexpr int kBackgroundHeight = 450;
constexpr UINT_PTR kSequenceTimer = 1;

struct ButtonArt {
  int id;
  int bitmaps[4];
};
constexpr ButtonArt kButtonArt[] = {
    {IDC_START, {IDB_START_U, IDB_START_D, IDB_START_F, IDB_START_X}},
    {IDC_OPEN, {IDB_OPEN_U, IDB_OPEN_D, IDB_OPEN_F, IDB_OPEN_X}},
    {IDC_EXIT, {IDB_EXIT_U, IDB_EXIT_D, IDB_EXIT_F, IDB_EXIT_X}},
};

}  // namespace

MainWindow::MainWindow(HINSTANCE instance, platform::Settings& settings) : instance_(instance), settings_(settings) {
  hollow_ = static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH));
  LoadBitmaps();
  window_ = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, DialogProc, reinterpret_cast<LPARAM>(this));
}

MainWindow::~MainWindow() {
  if (window_) DestroyWindow(window_);
  for (auto& [id, bitmaps] : buttonBitmaps_)
    for (HBITMAP bitmap : bitmaps)
      if (bitmap) DeleteObject(bitmap);
  if (background_) DeleteObject(background_);
  if (icon_) DestroyIcon(icon_);
  if (smallIcon_) DestroyIcon(smallIcon_);
}

void MainWindow::LoadBitmaps() {
  background_ = static_cast<HBITMAP>(
      LoadImageW(instance_, MAKEINTRESOURCEW(IDB_BACKGROUND), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  for (const ButtonArt& art : kButtonArt)
    for (int state = 0; state < 4; ++state)
      buttonBitmaps_[art.id][state] = static_cast<HBITMAP>(
          LoadImageW(instance_, MAKEINTRESOURCEW(art.bitmaps[state]), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  icon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                        GetSystemMetrics(SM_CYICON), 0));
  smallIcon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
}

INT_PTR CALLBACK MainWindow::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<MainWindow*>(lParam);
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    self->window_ = window;
    self->Initialise();
    return TRUE;
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, DWLP_USER));
  return self ? self->Handle(message, wParam, lParam) : FALSE;
}

void MainWindow::Initialise() {
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
  ShowWindow(GetDlgItem(window_, IDC_SPARE_STATIC), SW_HIDE);

  // The About entry of the system menu.
  if (HMENU menu = GetSystemMenu(window_, FALSE)) {
    const char* title = LoadString(IDS_APP_TITLE);
    if (title && *title) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      AppendMenuW(menu, MF_STRING, IDM_ABOUT, (L"About " + Widen(title)).c_str());
    }
  }

  for (const Placement& p : kPlacements) MoveWindow(GetDlgItem(window_, p.id), p.x, p.y, p.width, p.height, FALSE);
  accelerators_ = LoadAcceleratorsW(instance_, MAKEINTRESOURCEW(IDR_ACCELERATORS));
  DragAcceptFiles(window_, TRUE);

  developmentMode_ = settings_.GetInt("DEVELOPMENT", "DEV", 0);
  ShowWindow(GetDlgItem(window_, IDC_PORT_SETUP), developmentMode_ == 1 ? SW_SHOW : SW_HIDE);
  state_ = ui::InitialWindowState(developmentMode_ == 1);
  SetTitle(Widen(state_.title));
  SetWindowPos(window_, nullptr, 0, 0, kWidth, kHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::SetTitle(const std::wstring& title) { SetWindowTextW(window_, title.c_str()); }

void MainWindow::SetStatus(const std::wstring& text) {
  HWND status = GetDlgItem(window_, IDC_STATUS);
  SetWindowTextW(status, text.c_str());
  // The line has no background of its own: the artwork behind it is painted again first.
  RECT area;
  GetWindowRect(status, &area);
  MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&area), 2);
  RedrawWindow(window_, &area, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void MainWindow::SetFilePath(const std::wstring& path) { SetDlgItemTextW(window_, IDC_FILE_PATH, path.c_str()); }

RECT MainWindow::LogoArea() const {
  RECT area;
  GetWindowRect(GetDlgItem(window_, IDC_LOGO), &area);
  MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&area), 2);
  return area;
}

bool MainWindow::PreTranslate(MSG* message) {
  if (!window_ || (message->hwnd != window_ && !IsChild(window_, message->hwnd))) return false;
  if (accelerators_ && TranslateAcceleratorW(window_, accelerators_, message)) return true;
  if (RunKey(*message)) return true;
  return IsDialogMessageW(window_, message) != 0;
}

INT_PTR MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = 0;
  if (OnEngineMessage(message, wParam, lParam, &result)) {
    SetWindowLongPtrW(window_, DWLP_MSGRESULT, result);
    return TRUE;
  }
  switch (message) {
    case WM_ERASEBKGND:
      SetWindowLongPtrW(window_, DWLP_MSGRESULT, 1);
      return TRUE;
    case WM_PAINT:
      Paint();
      return TRUE;
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(window_, IDC_STATUS)) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, RGB(0xE6, 0xE6, 0xE6));
        SetBkColor(dc, RGB(0x61, 0x61, 0x61));
        return reinterpret_cast<INT_PTR>(hollow_);
      }
      return FALSE;
    case WM_DRAWITEM:
      DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam));
      return TRUE;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == IDM_ABOUT) {
        RunAboutBox();
        return TRUE;
      }
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        Exit();
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      Exit();
      return TRUE;
    case WM_DROPFILES:
      DropFiles(reinterpret_cast<HDROP>(wParam));
      return TRUE;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      OnLogoButton(message == WM_LBUTTONDOWN, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return TRUE;
    case WM_TIMER:
      if (wParam == kSequenceTimer) {
        KillTimer(window_, kSequenceTimer);
        sequenceSteps_[0] = sequenceSteps_[1] = sequenceSteps_[2] = false;
      }
      return TRUE;
    case WM_DESTROY:
      return FALSE;
    default:
      return FALSE;
  }
}

void MainWindow::Paint() {
  PAINTSTRUCT paint;
  HDC screen = BeginPaint(window_, &paint);
  RECT client;
  GetClientRect(window_, &client);
  if (IsIconic(window_)) {
    DrawIcon(screen, (client.right - GetSystemMetrics(SM_CXICON) + 1) / 2,
             (client.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2, icon_);
    EndPaint(window_, &paint);
    return;
  }
  // Drawn off screen first, so nothing flickers.
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP frame = CreateCompatibleBitmap(screen, client.right, client.bottom);
  HGDIOBJ oldFrame = SelectObject(memory, frame);
  FillRect(memory, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  HDC art = CreateCompatibleDC(screen);
  HGDIOBJ oldArt = SelectObject(art, background_);
  BitBlt(memory, 0, 0, client.right, kBackgroundHeight, art, 0, 0, SRCCOPY);
  SelectObject(art, oldArt);
  DeleteDC(art);
  const RECT& dirty = paint.rcPaint;
  BitBlt(screen, dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top, memory, dirty.left,
         dirty.top, SRCCOPY);
  SelectObject(memory, oldFrame);
  DeleteObject(frame);
  DeleteDC(memory);
  EndPaint(window_, &paint);
}

void MainWindow::DrawButton(const DRAWITEMSTRUCT& item) {
  auto found = buttonBitmaps_.find(static_cast<int>(item.CtlID));
  if (found == buttonBitmaps_.end()) return;
  int state = 0;  // U
  if (item.itemState & ODS_DISABLED) state = 3;       // X
  else if (item.itemState & ODS_SELECTED) state = 1;  // D
  else if (item.itemState & ODS_FOCUS) state = 2;     // F
  HBITMAP bitmap = found->second[state] ? found->second[state] : found->second[0];
  HDC art = CreateCompatibleDC(item.hDC);
  HGDIOBJ old = SelectObject(art, bitmap);
  BitBlt(item.hDC, item.rcItem.left, item.rcItem.top, item.rcItem.right - item.rcItem.left,
         item.rcItem.bottom - item.rcItem.top, art, 0, 0, SRCCOPY);
  SelectObject(art, old);
  DeleteDC(art);
}

std::string MainWindow::Describe() const {
  std::string out;
  wchar_t title[256] = {};
  GetWindowTextW(window_, title, 256);
  RECT frame, client;
  GetWindowRect(window_, &frame);
  GetClientRect(window_, &client);
  char line[256];
  out += "title: " + Narrow(title) + "\n";
  wchar_t path[1024] = {};
  GetDlgItemTextW(window_, IDC_FILE_PATH, path, 1024);
  out += "path: " + Narrow(path) + "\n";
  std::snprintf(line, sizeof line, "window: %ld x %ld\nclient: %ld x %ld\n", frame.right - frame.left,
                frame.bottom - frame.top, client.right, client.bottom);
  out += line;
  for (int id = IDC_START_HIDDEN; id <= IDC_NO_VERSION_QUESTION; ++id) {
    HWND control = GetDlgItem(window_, id);
    if (!control) continue;
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&r), 2);
    std::snprintf(line, sizeof line, "control %d: %ld %ld %ld %ld %s %s\n", id, r.left, r.top, r.right - r.left,
                  r.bottom - r.top, IsWindowVisible(control) ? "shown" : "hidden",
                  IsWindowEnabled(control) ? "enabled" : "disabled");
    out += line;
  }
  return out;
}

}  // namespace corva::win
