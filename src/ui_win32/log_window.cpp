/*
 * Shows log lines in colour in a window that starts hidden. Enqueue may run on another thread: it
 * stores the line under the mutex and posts WM_APP_LOG_FLUSH unless one is already waiting. The
 * dialog procedure answers with Flush on the window's own thread, which appends the waiting lines
 * to the view in order and scrolls to the end. The mutex guards the queue and flushQueued_, while
 * the view is filled without it.
 */
#include "ui_win32/log_window.h"

#include "platform/win32/wide.h"

namespace corva::win {

namespace {
// The view keeps about this many characters; the oldest half goes when it is reached.
constexpr LONG kViewCharacters = 8 * 1024 * 1024;
}  // namespace

LogWindow::LogWindow(HINSTANCE instance, HWND owner) {
  window_ = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_LOG), owner, DialogProc, reinterpret_cast<LPARAM>(this));
  if (!window_) return;
  view_ = GetDlgItem(window_, IDC_LOG_VIEW);
  // The limit is 10 Mi characters, above the 8 Mi at which Append cuts, so the control does not
  // refuse text before the cut.
  SendMessageW(view_, EM_EXLIMITTEXT, 0, kViewCharacters + kViewCharacters / 4);
  SetWindowPos(window_, nullptr, 0, 200, 400, 700, SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
  RECT client;
  GetClientRect(window_, &client);
  MoveWindow(view_, 0, 0, client.right, client.bottom, FALSE);
}

LogWindow::~LogWindow() {
  if (window_) DestroyWindow(window_);
}

void LogWindow::Enqueue(const LogLine& line) {
  std::lock_guard lock(mutex_);
  queued_.push_back(line);
  if (flushQueued_ || !window_) return;
  // A failed post leaves the flag false, so the next line tries again.
  flushQueued_ = PostMessageW(window_, WM_APP_LOG_FLUSH, 0, 0) != 0;
}

void LogWindow::Flush() {
  std::vector<LogLine> lines;
  {
    std::lock_guard lock(mutex_);
    // Taking the lines and clearing the flag under one lock means that a line that comes later
    // posts its own flush.
    lines.swap(queued_);
    flushQueued_ = false;
  }
  for (const LogLine& line : lines) Append(line);
  if (!lines.empty()) SendMessageW(view_, WM_VSCROLL, SB_BOTTOM, 0);
}

void LogWindow::Append(const LogLine& line) {
  LONG length = GetWindowTextLengthW(view_);
  if (length > kViewCharacters) {
    CHARRANGE oldest{0, length / 2};
    SendMessageW(view_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&oldest));
    SendMessageW(view_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
    length = GetWindowTextLengthW(view_);
  }
  CHARRANGE end{length, length};
  SendMessageW(view_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
  CHARFORMAT2W format{};
  format.cbSize = sizeof(format);
  format.dwMask = CFM_COLOR;
  format.crTextColor = static_cast<COLORREF>(line.colour);  // both 0x00BBGGRR
  // With nothing selected the colour applies to the insertion point, so it must be set before the
  // text goes in.
  SendMessageW(view_, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  const std::wstring text = platform::win32::Widen(FormatLogLine(line));
  SendMessageW(view_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

INT_PTR CALLBACK LogWindow::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    return TRUE;
  }
  auto* self = reinterpret_cast<LogWindow*>(GetWindowLongPtrW(window, DWLP_USER));
  if (!self) return FALSE;
  switch (message) {
    case WM_APP_LOG_FLUSH:
      self->Flush();
      return TRUE;
    case WM_SIZE:
      MoveWindow(self->view_, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return TRUE;
    case WM_CONTEXTMENU: {
      HMENU menu = LoadMenuW(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE)),
                             MAKEINTRESOURCEW(IDR_LOG_MENU));
      if (!menu) return TRUE;
      POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // A menu asked for by keyboard reports -1, -1, and then opens at the mouse pointer.
      if (at.x == -1 && at.y == -1) GetCursorPos(&at);
      TrackPopupMenu(GetSubMenu(menu, 0), TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, window, nullptr);
      DestroyMenu(menu);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case ID_LOG_CLEAN:
          SetWindowTextW(self->view_, L"");
          return TRUE;
        case ID_LOG_EXIT:
        case IDCANCEL:  // Esc
          if (self->onExit_) self->onExit_();
          return TRUE;
        default:
          return FALSE;
      }
    case WM_CLOSE:
      // Only hides, so the text stays and lines go on being added; returning TRUE keeps the
      // default handling from turning the close into IDCANCEL, which would call onExit_.
      ShowWindow(window, SW_HIDE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace corva::win
