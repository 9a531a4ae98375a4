#include "ui_win32/main_window.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/win32/wide.h"
#include "ui_common/window_menu.h"
#include "ui_win32/dpi_win32.h"

namespace corva::win {

using platform::win32::Narrow;
using platform::win32::Widen;

namespace {

struct Placement {
  int id, x, y, width, height;
};
// Client pixels at 96 dpi, scaled by the window's DPI (dpi.h), set at start-up and whenever the
// window moves to a screen of another DPI.
constexpr Placement kPlacements[] = {
    {IDC_START, 549, 365, 79, 25}, {IDC_OPEN, 550, 268, 79, 25},      {IDC_FILE_PATH, 223, 270, 322, 21},
    {IDC_PROGRESS, 297, 326, 270, 10}, {IDC_EXIT, 550, 415, 79, 25},  {IDC_FOOTER, 0, 455, 650, 190},
    {IDC_STATUS, 297, 305, 260, 17},  {IDC_MENU, 460, 415, 80, 25},
};

constexpr int kBackgroundWidth = 650;
constexpr int kBackgroundHeight = 450;
constexpr UINT_PTR kSequenceTimer = 1;
// Around the placed controls the client area keeps these design margins (the artwork's own).
constexpr ClientNeeds kClientMargins{15, 10};

// The placed controls the client area must hold whole: all but the footer, which the layout
// puts below the artwork on purpose.
std::vector<PixelRect> HeldControls() {
  std::vector<PixelRect> rects;
  for (const Placement& p : kPlacements)
    if (p.id != IDC_FOOTER) rects.push_back({p.x, p.y, p.width, p.height});
  return rects;
}

// Draws `bitmap` into `target` at `to`: as it is when the sizes agree, reduced smoothly otherwise.
void DrawBitmap(HDC target, const PixelRect& to, HBITMAP bitmap) {
  if (!bitmap) return;
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  HDC art = CreateCompatibleDC(target);
  HGDIOBJ old = SelectObject(art, bitmap);
  if (info.bmWidth == to.width && info.bmHeight == to.height) {
    BitBlt(target, to.x, to.y, to.width, to.height, art, 0, 0, SRCCOPY);
  } else {
    const int oldMode = SetStretchBltMode(target, HALFTONE);
    SetBrushOrgEx(target, 0, 0, nullptr);
    StretchBlt(target, to.x, to.y, to.width, to.height, art, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    SetStretchBltMode(target, oldMode);
  }
  SelectObject(art, old);
  DeleteDC(art);
}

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
  window_ = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, DialogProc, reinterpret_cast<LPARAM>(this));
}

MainWindow::~MainWindow() {
  accessibility_.reset();  // the annotations off before the controls go
  ReleaseRunMutex();
  if (shutdownBlocked_ && window_) ShutdownBlockReasonDestroy(window_);
  if (window_) DestroyWindow(window_);
  FreeBitmaps();
  if (font_) DeleteObject(font_);
  if (icon_) DestroyIcon(icon_);
  if (smallIcon_) DestroyIcon(smallIcon_);
}

void MainWindow::FreeBitmaps() {
  for (auto& [id, bitmaps] : buttonBitmaps_)
    for (HBITMAP& bitmap : bitmaps)
      if (bitmap) DeleteObject(std::exchange(bitmap, nullptr));
  if (background_) DeleteObject(std::exchange(background_, nullptr));
}

// The artwork set for dpi_: the one drawn at its own size at 100, 150 and 200 %, reduced between.
void MainWindow::LoadBitmaps() {
  FreeBitmaps();
  artScale_ = ArtScaleFor(dpi_);
  auto load = [this](int baseId) {
    return static_cast<HBITMAP>(LoadImageW(instance_, MAKEINTRESOURCEW(ArtResourceId(baseId, artScale_)),
                                           IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  };
  background_ = load(IDB_BACKGROUND);
  for (const ButtonArt& art : kButtonArt)
    for (int state = 0; state < 4; ++state) buttonBitmaps_[art.id][state] = load(art.bitmaps[state]);
}

void MainWindow::LoadIcons() {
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
  TakeOverDialogScaling(window_);
  dpi_ = WindowDpi(window_);
  creationDpi_ = dpi_;
  LoadBitmaps();
  LoadIcons();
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
    // Enabled once there is a log file (SetLogFile).
    AppendMenuW(menu, MF_STRING | MF_GRAYED, IDM_OPEN_LOG_FOLDER, Widen(ui::MenuText(ui::MenuCommand::OpenLogFolder)).c_str());
    AppendMenuW(menu, MF_STRING, IDM_HISTORY, Widen(ui::MenuText(ui::MenuCommand::History)).c_str());
  }

  // The controls the template places (in dialog units, at the DPI the window was made at) are
  // kept in design pixels, so that they move with the others when the DPI changes.
  for (int id = IDC_START_HIDDEN; id <= IDC_NO_VERSION_QUESTION; ++id) {
    HWND control = GetDlgItem(window_, id);
    bool placed = false;
    for (const Placement& p : kPlacements) placed = placed || p.id == id;
    if (!control || placed) continue;
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&r), 2);
    auto toDesign = [this](LONG v) { return MulDiv(static_cast<int>(v), kDesignDpi, creationDpi_); };
    designRects_[id] = {toDesign(r.left), toDesign(r.top), toDesign(r.right) - toDesign(r.left),
                        toDesign(r.bottom) - toDesign(r.top)};
  }
  templateFont_ = reinterpret_cast<HFONT>(SendMessageW(window_, WM_GETFONT, 0, 0));
  accelerators_ = LoadAcceleratorsW(instance_, MAKEINTRESOURCEW(IDR_ACCELERATORS));
  DragAcceptFiles(window_, TRUE);

  developmentMode_ = settings_.GetInt("DEVELOPMENT", "DEV", 0);
  ShowWindow(GetDlgItem(window_, IDC_PORT_SETUP), developmentMode_ == 1 ? SW_SHOW : SW_HIDE);
  state_ = ui::InitialWindowState(developmentMode_ == 1);
  SetTitle(Widen(state_.title));
  Layout(nullptr);
  accessibility_ = std::make_unique<Accessibility>(window_);
}

void MainWindow::Layout(const RECT* suggested) {
  // The controls at dpi_, each edge scaled, so neighbours stay neighbours.
  for (const Placement& p : kPlacements) {
    const PixelRect r = ScaleRect({p.x, p.y, p.width, p.height}, dpi_);
    MoveWindow(GetDlgItem(window_, p.id), r.x, r.y, r.width, r.height, FALSE);
  }
  for (const auto& [id, design] : designRects_) {
    const PixelRect r = ScaleRect(design, dpi_);
    MoveWindow(GetDlgItem(window_, id), r.x, r.y, r.width, r.height, FALSE);
  }

  // The template's font where the DPI is the one the window was made at, else the same font
  // scaled.
  HFONT font = templateFont_;
  if (dpi_ != creationDpi_ && templateFont_) {
    LOGFONTW description{};
    if (GetObjectW(templateFont_, sizeof description, &description)) {
      description.lfHeight = MulDiv(description.lfHeight, dpi_, creationDpi_);
      description.lfWidth = MulDiv(description.lfWidth, dpi_, creationDpi_);
      if (HFONT scaled = CreateFontIndirectW(&description)) font = scaled;
    }
  }
  if (font) {
    for (HWND child = GetWindow(window_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  if (font_ && font_ != font) DeleteObject(font_);
  font_ = font != templateFont_ ? font : nullptr;

  // The window: the design size scaled, larger where the caption at this DPI would cut a control.
  const PixelSize client = RequiredClient(HeldControls(), kClientMargins, dpi_);
  const PixelSize outer = WindowSizeFor({kWidth, kHeight}, client, FrameSizeFor(window_, dpi_), dpi_);
  const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (suggested ? 0 : SWP_NOMOVE);
  SetWindowPos(window_, nullptr, suggested ? suggested->left : 0, suggested ? suggested->top : 0, outer.width,
               outer.height, flags);
  // Where the frame turned out larger than the system said, grow by the difference.
  RECT actual;
  GetClientRect(window_, &actual);
  const int growX = std::max(0, client.width - static_cast<int>(actual.right));
  const int growY = std::max(0, client.height - static_cast<int>(actual.bottom));
  if (growX > 0 || growY > 0)
    SetWindowPos(window_, nullptr, 0, 0, outer.width + growX, outer.height + growY,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(window_, nullptr, TRUE);
}

void MainWindow::OnDpiChanged(int dpi, const RECT* suggested) {
  if (dpi <= 0) return;
  dpi_ = dpi;
  LoadBitmaps();
  Layout(suggested);
}

void MainWindow::SetTitle(const std::wstring& title) { SetWindowTextW(window_, title.c_str()); }

void MainWindow::SetStatus(const std::wstring& text) {
  HWND status = GetDlgItem(window_, IDC_STATUS);
  SetWindowTextW(status, text.c_str());
  if (accessibility_) accessibility_->TextChanged(status);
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
  if (message == WM_USER_PORT_SELECTED) OnHistoryPortSelected(*reinterpret_cast<const std::string*>(wParam));
  if (OnEngineMessage(message, wParam, lParam, &result)) {
    // The run's end completes its history row: the engine gives the controls back (with the
    // message it showed), or ends while a run is under way.
    if ((message == WM_USER_END || message == WM_USER_BTN_CTRL) && lParam != 0) historyMessage_ = static_cast<int>(lParam);
    if (message == WM_USER_END || (message == WM_USER_BTN_CTRL && wParam == BTN_ENABLE))
      EndHistoryRunAfterEngineTurn();
    else if (message == WM_USER_WORKER_EXITED)
      EndHistoryRun(true);
    AfterEngineMessage(message, wParam);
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
        // Drawn straight onto the artwork like its own labels: no box behind the text, so blanks
        // (a run's end) leave nothing. SetStatus paints the artwork behind it again first.
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, RGB(0xE6, 0xE6, 0xE6));
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<INT_PTR>(hollow_);
      }
      return FALSE;
    case WM_DRAWITEM:
      DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam));
      return TRUE;
    case WM_CONTEXTMENU: {
      // A right-click where it is; the keyboard's (-1, -1) under the menu button.
      const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      OpenWindowMenu(at.x == -1 && at.y == -1 ? std::nullopt : std::optional<POINT>(at));
      return TRUE;
    }
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == IDM_ABOUT) {
        RunAboutBox();
        return TRUE;
      }
      if ((wParam & 0xFFF0) == IDM_OPEN_LOG_FOLDER) {
        OpenLogFolder();
        return TRUE;
      }
      if ((wParam & 0xFFF0) == IDM_HISTORY) {
        ShowHistory();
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
    case WM_APP_HISTORY_NOTE: {
      const std::unique_ptr<HistoryNote> note(reinterpret_cast<HistoryNote*>(lParam));
      OnHistoryNote(*note);
      return TRUE;
    }
    case WM_APP_ENGINE_TURN: {
      const std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lParam));
      (*task)();
      return TRUE;
    }
    case WM_APP_HISTORY_WARNING: {
      const std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
      OnHistoryWarning(*text);
      return TRUE;
    }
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
    case WM_DPICHANGED:
      OnDpiChanged(LOWORD(wParam), reinterpret_cast<const RECT*>(lParam));
      SetWindowLongPtrW(window_, DWLP_MSGRESULT, 0);
      return TRUE;
    case WM_QUERYENDSESSION:
      SetWindowLongPtrW(window_, DWLP_MSGRESULT, QueryEndSession() ? TRUE : FALSE);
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
  // Drawn off screen first, so nothing flickers. The artwork at the window's scale, from (0, 0);
  // the client area shows as much of it as it holds.
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP frame = CreateCompatibleBitmap(screen, client.right, client.bottom);
  HGDIOBJ oldFrame = SelectObject(memory, frame);
  FillRect(memory, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  DrawBitmap(memory, ScaleRect({0, 0, kBackgroundWidth, kBackgroundHeight}, dpi_), background_);
  const RECT& dirty = paint.rcPaint;
  BitBlt(screen, dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top, memory, dirty.left,
         dirty.top, SRCCOPY);
  SelectObject(memory, oldFrame);
  DeleteObject(frame);
  DeleteDC(memory);
  EndPaint(window_, &paint);
}

namespace {

// The menu button in the panel's own colours, as the Qt window draws it: its text, and an arrow
// that says it opens a menu.
void DrawMenuButton(const DRAWITEMSTRUCT& item, int dpi) {
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const bool focused = (item.itemState & ODS_FOCUS) != 0;
  HDC dc = item.hDC;
  HBRUSH fill = CreateSolidBrush(pressed ? RGB(0x1a, 0x24, 0x30) : RGB(0x24, 0x31, 0x40));
  HPEN border = CreatePen(PS_SOLID, 1, focused ? RGB(0x4f, 0x9b, 0xe8) : RGB(0x3a, 0x4d, 0x61));
  HGDIOBJ oldBrush = SelectObject(dc, fill);
  HGDIOBJ oldPen = SelectObject(dc, border);
  const int corner = MulDiv(8, dpi, kDesignDpi);
  const RECT& r = item.rcItem;
  // The panel's colour around the corners.
  HBRUSH panel = CreateSolidBrush(RGB(0x13, 0x1a, 0x24));
  FillRect(dc, &r, panel);
  DeleteObject(panel);
  RoundRect(dc, r.left, r.top, r.right, r.bottom, corner, corner);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(border);
  DeleteObject(fill);
  wchar_t text[64] = {};
  GetWindowTextW(item.hwndItem, text, 64);
  std::wstring shown = std::wstring(text) + L" \u25BE";
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0xdf, 0xe7, 0xef));
  RECT area = r;
  DrawTextW(dc, shown.c_str(), -1, &area,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | ((item.itemState & ODS_NOACCEL) ? DT_HIDEPREFIX : 0));
}

}  // namespace

void MainWindow::DrawButton(const DRAWITEMSTRUCT& item) {
  if (item.CtlID == IDC_MENU) {
    DrawMenuButton(item, dpi_);
    return;
  }
  auto found = buttonBitmaps_.find(static_cast<int>(item.CtlID));
  if (found == buttonBitmaps_.end()) return;
  int state = 0;  // U
  if (item.itemState & ODS_DISABLED) state = 3;       // X
  else if (item.itemState & ODS_SELECTED) state = 1;  // D
  else if (item.itemState & ODS_FOCUS) state = 2;     // F
  HBITMAP bitmap = found->second[state] ? found->second[state] : found->second[0];
  DrawBitmap(item.hDC,
             {item.rcItem.left, item.rcItem.top, item.rcItem.right - item.rcItem.left,
              item.rcItem.bottom - item.rcItem.top},
             bitmap);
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
  std::snprintf(line, sizeof line, "window: %ld x %ld\nclient: %ld x %ld\ndpi: %d\nartwork: %d\n",
                frame.right - frame.left, frame.bottom - frame.top, client.right, client.bottom, dpi_, artScale_);
  out += line;
  // The entries added to the system menu.
  if (HMENU menu = GetSystemMenu(window_, FALSE)) {
    for (UINT command : {static_cast<UINT>(IDM_ABOUT), static_cast<UINT>(IDM_OPEN_LOG_FOLDER),
                         static_cast<UINT>(IDM_HISTORY)}) {
      wchar_t text[128] = {};
      if (GetMenuStringW(menu, command, text, 128, MF_BYCOMMAND) <= 0) continue;
      const UINT state = GetMenuState(menu, command, MF_BYCOMMAND);
      out += "menu: " + Narrow(text) + ((state & (MF_GRAYED | MF_DISABLED)) ? " disabled\n" : " enabled\n");
    }
  }
  for (int id = IDC_START_HIDDEN; id <= IDC_MENU; ++id) {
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
  // Whether the system's annotation service took the names it cannot read from a text.
  out += std::string("accessible annotations: ") + (accessibility_ && accessibility_->annotated() ? "set" : "none") + "\n";
  return out + DescribeAccessible(window_);
}

}  // namespace corva::win
