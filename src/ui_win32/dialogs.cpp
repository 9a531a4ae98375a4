/*
 * Runs two dialogs built from resource templates, one to choose a port and speed, the other to
 * show the product's name and version. RunPortSetup puts the sorted names and the current choice
 * into a PortSetup on its own stack and passes its address to the dialog procedure, which keeps it
 * in DWLP_USER, fills the lists from it and writes the choice back before it ends the dialog. The
 * About procedure keeps no state: it sets its texts first and then measures them to widen the box.
 */
#include "ui_win32/dialogs.h"

#include <algorithm>

#include "serial/port_names.h"
#include "ui_common/port_list.h"
#include "platform/win32/wide.h"

namespace corva::win {

using platform::win32::Narrow;
using platform::win32::Widen;

namespace {

struct PortSetup {
  std::vector<std::string> ports;
  PortChoice current;
  PortChoice chosen;
};

std::string ComboText(HWND combo) {
  const LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR) return {};
  const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, index, 0);
  if (length == CB_ERR) return {};
  // CB_GETLBTEXT also writes a closing null, which CB_GETLBTEXTLEN does not count: COM10 needs 6
  // characters, and the resize cuts the text back to 5.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return Narrow(text);
}

// Fills `combo` with `items` and selects the one equal to `current` (exact, case-sensitive), else the first.
void Fill(HWND combo, const std::vector<std::string>& items, const std::string& current) {
  LRESULT selected = 0;
  for (const std::string& item : items) {
    const LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(item).c_str()));
    if (item == current) selected = index;
  }
  // With no items there is nothing to select, and ComboText later returns an empty string.
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

INT_PTR CALLBACK PortSetupProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      auto* setup = reinterpret_cast<PortSetup*>(lParam);
      // Fill compares exactly, so a device path must lose its prefix first, or the first port
      // would be selected instead.
      Fill(GetDlgItem(dialog, IDC_PORT_LIST), setup->ports, ui::ListedPortName(setup->current.port));
      // A current speed of 460800 is selected; any other text falls back to 115200.
      Fill(GetDlgItem(dialog, IDC_BAUD_LIST), {"115200", "460800"}, setup->current.baud);
      return TRUE;
    }
    case WM_COMMAND: {
      auto* setup = reinterpret_cast<PortSetup*>(GetWindowLongPtrW(dialog, DWLP_USER));
      if (LOWORD(wParam) == IDOK) {
        // Both values must be stored before EndDialog, as RunPortSetup reads them once the modal
        // call returns.
        setup->chosen.port = SystemPortName(ComboText(GetDlgItem(dialog, IDC_PORT_LIST)), setup->ports);
        setup->chosen.baud = ComboText(GetDlgItem(dialog, IDC_BAUD_LIST));
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

std::wstring StringOrEmpty(int id) {
  const char* text = LoadString(id);
  return text ? Widen(text) : std::wstring();
}

RECT ChildRect(HWND dialog, HWND control) {
  RECT area;
  GetWindowRect(control, &area);
  // A null source window means screen coordinates; the RECT is converted as two points, its top
  // left and bottom right corners.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&area), 2);
  return area;
}


// The heading and the owner line each get the width of their text, and the box grows to hold the
// wider one with the margin the template gives it; OK stays in its corner and the box centred.
void FitAboutTexts(HWND dialog) {
  RECT client;
  GetClientRect(dialog, &client);
  HWND ok = GetDlgItem(dialog, IDOK);
  const RECT okArea = ChildRect(dialog, ok);
  const int margin = client.right - okArea.right;
  int right = 0;
  for (int id : {IDC_ABOUT_HEADING, IDC_ABOUT_OWNER}) {
    HWND control = GetDlgItem(dialog, id);
    const RECT area = ChildRect(dialog, control);
    const int width = std::max<int>(area.right - area.left, TextWidth(control));
    SetWindowPos(control, nullptr, 0, 0, width, area.bottom - area.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    right = std::max<int>(right, area.left + width);
  }
  // With a client width of 300, a margin of 10 and the wider text ending at 340, the box grows by
  // 340 + 10 - 300 = 50: OK moves 50 to the right, and the frame starts 25 further left and is 50
  // wider.
  const int grow = right + margin - client.right;
  if (grow <= 0) return;
  SetWindowPos(ok, nullptr, okArea.left + grow, okArea.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT frame;
  GetWindowRect(dialog, &frame);
  SetWindowPos(dialog, nullptr, frame.left - grow / 2, frame.top, frame.right - frame.left + grow,
               frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const std::wstring title = StringOrEmpty(IDS_APP_TITLE);
      const std::wstring heading = title + L" Version " + Widen(kProductVersion) + L" ";
      SetDlgItemTextW(dialog, IDC_ABOUT_HEADING, heading.c_str());
      SetDlgItemTextW(dialog, IDC_ABOUT_OWNER, StringOrEmpty(IDS_OWNER_NOTICE).c_str());
      SetWindowTextW(dialog, (L"About " + title + L" ").c_str());
      FitAboutTexts(dialog);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

HINSTANCE Instance(HWND owner) {
  return owner ? reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE)) : GetModuleHandleW(nullptr);
}

}  // namespace

int TextWidth(HWND control) {
  const int length = GetWindowTextLengthW(control);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT need{0, 0, 0, 0};
  // DT_CALCRECT only measures and draws nothing, and DT_NOPREFIX counts an ampersand like any
  // other character.
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return need.right - need.left;
}

std::optional<PortChoice> RunPortSetup(HWND owner, const std::vector<std::string>& ports, const PortChoice& current) {
  PortSetup setup{ui::SortPortNames(ports), current, {}};
  const INT_PTR result = DialogBoxParamW(Instance(owner), MAKEINTRESOURCEW(IDD_PORT_SETUP), owner, PortSetupProc,
                                         reinterpret_cast<LPARAM>(&setup));
  // A dialog that could not be created returns 0 or -1 and so counts as Cancel.
  if (result != IDOK) return std::nullopt;
  return setup.chosen;
}

void RunAbout(HWND owner) {
  DialogBoxParamW(Instance(owner), MAKEINTRESOURCEW(IDD_ABOUT), owner, AboutProc, 0);
}

HWND CreateAboutModeless(HWND owner) {
  return CreateDialogParamW(Instance(owner), MAKEINTRESOURCEW(IDD_ABOUT), owner, AboutProc, 0);
}

}  // namespace corva::win
