#include "ui_win32/history_dialog.h"

#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "history/history_format.h"
#include "history/sqlite_history.h"
#include "platform/win32/wide.h"
#include "ui_common/history_view.h"
#include "ui_common/history_recorder.h"
#ifdef CORVA_HAVE_POSTGRES
#include "history/postgres_history.h"
#endif

namespace corva::win {

using platform::win32::Narrow;
using platform::win32::Widen;

namespace {

// The most runs the list shows; the filter finds older ones.
constexpr int kListedRuns = 1000;
// The columns' widths in dialog units, in HistoryViewColumns() order.
constexpr int kColumnWidths[] = {90, 32, 68, 62, 56, 124, 44};

struct HistoryDialog {
  HistorySource source;
  bool modal = true;
  std::vector<history::RunRecord> runs;  // as listed
};

struct Init {
  const HistorySource* source;
  bool modal;
};

HistoryDialog* Of(HWND dialog) { return reinterpret_cast<HistoryDialog*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

std::wstring ItemText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  const int length = GetWindowTextLengthW(control);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  return text;
}

void SetStatus(HWND dialog, const std::string& text) { SetDlgItemTextW(dialog, IDC_HISTORY_STATUS, Widen(text).c_str()); }

// The store the runs are read from, or null with the reason.
std::unique_ptr<history::HistoryStore> OpenForReading(const HistorySource& source, std::string* why) {
  if (!source.server.empty()) {
#ifdef CORVA_HAVE_POSTGRES
    return history::PostgresHistory::Open(source.server, source.connectSeconds, why);
#else
    *why = "this build has no PostgreSQL client; the runs of this PC are listed";
    std::string fileWhy;
    auto file = history::SqliteHistory::OpenForReading(source.file, &fileWhy);
    if (!file) *why = fileWhy;
    return file;
#endif
  }
  // The view only reads: the file is never made, migrated or changed by it.
  return history::SqliteHistory::OpenForReading(source.file, why);
}

std::string Where(const HistorySource& source) {
  return source.server.empty() ? source.file : history::MaskedUrl(source.server);
}

void Fill(HWND dialog) {
  HistoryDialog* self = Of(dialog);
  HWND list = GetDlgItem(dialog, IDC_HISTORY_LIST);
  ListView_DeleteAllItems(list);
  self->runs.clear();

  std::string why;
  history::RunFilter filter = ui::ParseHistoryFilter(Narrow(ItemText(dialog, IDC_HISTORY_FILTER)), &why);
  if (!why.empty()) {
    SetStatus(dialog, why);
    return;
  }
  filter.limit = kListedRuns;
  std::string openWhy;
  std::unique_ptr<history::HistoryStore> store = OpenForReading(self->source, &openWhy);
  if (!store) {
    SetStatus(dialog, "The history cannot be read (" + Where(self->source) + "): " + openWhy);
    return;
  }
  std::optional<std::vector<history::RunRecord>> runs = store->Runs(filter);
  if (!runs) {
    SetStatus(dialog, "The history cannot be read (" + Where(self->source) + "): " + store->LastError());
    return;
  }
  self->runs = std::move(*runs);
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  for (size_t row = 0; row < self->runs.size(); ++row) {
    const std::vector<std::string> cells = ui::HistoryViewCells(self->runs[row]);
    for (size_t column = 0; column < cells.size(); ++column) {
      std::wstring text = Widen(cells[column]);
      if (column == 0) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(row);
        item.pszText = text.data();
        ListView_InsertItem(list, &item);
      } else {
        ListView_SetItemText(list, static_cast<int>(row), static_cast<int>(column), text.data());
      }
    }
  }
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
  const size_t n = self->runs.size();
  SetStatus(dialog, std::to_string(n) + (n == 1 ? " run" : " runs") + (n >= kListedRuns ? " (the newest)" : "") +
                        " in " + Where(self->source));
}

void SetUp(HWND dialog, const Init& init) {
  auto* self = new HistoryDialog{*init.source, init.modal, {}};
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
  HWND list = GetDlgItem(dialog, IDC_HISTORY_LIST);
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  const std::vector<std::string> columns = ui::HistoryViewColumns();
  for (size_t i = 0; i < columns.size(); ++i) {
    RECT width{0, 0, kColumnWidths[i < std::size(kColumnWidths) ? i : 0], 8};
    MapDialogRect(dialog, &width);
    std::wstring title = Widen(columns[i]);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.cx = width.right;
    column.pszText = title.data();
    column.iSubItem = static_cast<int>(i);
    ListView_InsertColumn(list, static_cast<int>(i), &column);
  }
  SendDlgItemMessageW(dialog, IDC_HISTORY_FILTER, EM_SETCUEBANNER, TRUE,
                      reinterpret_cast<LPARAM>(L"imei:356938035643809  port:COM5  outcome:149"));
  Fill(dialog);
}

std::optional<std::wstring> ChooseCsvFile(HWND owner) {
  wchar_t path[MAX_PATH] = L"history.csv";
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = L"CSV files (*.csv)\0*.csv\0All files (*.*)\0*.*\0";
  dialog.lpstrFile = path;
  dialog.nMaxFile = MAX_PATH;
  dialog.lpstrDefExt = L"csv";
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (!GetSaveFileNameW(&dialog)) return std::nullopt;
  return std::wstring(path);
}

INT_PTR CALLBACK HistoryProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetUp(dialog, *reinterpret_cast<const Init*>(lParam));
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:  // Enter in the filter box
        case IDC_HISTORY_APPLY:
          Fill(dialog);
          return TRUE;
        case IDC_HISTORY_EXPORT:
          if (const std::optional<std::wstring> path = ChooseCsvFile(dialog)) ExportHistoryDialog(dialog, *path);
          return TRUE;
        case IDCANCEL:
          if (Of(dialog)->modal) EndDialog(dialog, IDCANCEL);
          else DestroyWindow(dialog);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_NCDESTROY:
      delete Of(dialog);
      SetWindowLongPtrW(dialog, DWLP_USER, 0);
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

void RunHistoryDialog(HWND owner, const HistorySource& source) {
  const Init init{&source, true};
  DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_HISTORY), owner, HistoryProc,
                  reinterpret_cast<LPARAM>(&init));
}

HWND CreateHistoryModeless(HWND owner, const HistorySource& source) {
  const Init init{&source, false};
  return CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_HISTORY), owner, HistoryProc,
                            reinterpret_cast<LPARAM>(&init));
}

void FilterHistoryDialog(HWND dialog, const std::wstring& text) {
  SetDlgItemTextW(dialog, IDC_HISTORY_FILTER, text.c_str());
  Fill(dialog);
}

bool ExportHistoryDialog(HWND dialog, const std::wstring& path) {
  HistoryDialog* self = Of(dialog);
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (!file) {
    SetStatus(dialog, "Cannot write " + Narrow(path));
    return false;
  }
  // RFC 4180's line ends, as a spreadsheet on Windows expects them.
  std::string text = history::CsvHeader() + "\r\n";
  for (const history::RunRecord& run : self->runs) text += history::CsvRow(run) + "\r\n";
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) {
    SetStatus(dialog, "Cannot write " + Narrow(path));
    return false;
  }
  const size_t n = self->runs.size();
  SetStatus(dialog, std::to_string(n) + (n == 1 ? " run" : " runs") + " written to " + Narrow(path));
  return true;
}

std::string DescribeHistoryDialog(HWND dialog) {
  std::string out;
  wchar_t caption[256] = {};
  GetWindowTextW(dialog, caption, 256);
  out += "history caption: " + Narrow(caption) + "\n";
  out += "history filter: " + Narrow(ItemText(dialog, IDC_HISTORY_FILTER)) + "\n";
  out += "history status: " + Narrow(ItemText(dialog, IDC_HISTORY_STATUS)) + "\n";
  HWND list = GetDlgItem(dialog, IDC_HISTORY_LIST);
  HWND header = ListView_GetHeader(list);
  const int columns = header ? Header_GetItemCount(header) : 0;
  std::string line = "history columns:";
  for (int c = 0; c < columns; ++c) {
    wchar_t text[128] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = text;
    column.cchTextMax = 128;
    ListView_GetColumn(list, c, &column);
    line += (c ? " | " : " ") + Narrow(text);
  }
  out += line + "\n";
  const int rows = ListView_GetItemCount(list);
  for (int r = 0; r < rows; ++r) {
    line = "history row:";
    for (int c = 0; c < columns; ++c) {
      wchar_t text[512] = {};
      ListView_GetItemText(list, r, c, text, 512);
      line += (c ? " | " : " ") + Narrow(text);
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace corva::win
