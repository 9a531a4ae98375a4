#include "ui_win32/history_dialog.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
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

// A read's answer, posted from the reader's thread to the dialog.
constexpr UINT kReadDone = WM_APP + 41;
struct ReadDone {
  unsigned generation = 0;
  std::optional<std::vector<history::RunRecord>> runs;
  std::string why;
};

// What a reader thread shares with its dialog: whether the dialog is still there to take the
// answer (held while posting, so the dialog cannot go in between), and the stop that ends a
// wait on the server when the dialog closes.
struct Mailbox {
  std::mutex mutex;
  bool gone = false;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
};

struct HistoryDialog {
  HistorySource source;
  bool modal = true;
  std::vector<history::RunRecord> runs;  // as listed
  unsigned generation = 0;               // of the newest read; an older one's answer is dropped
  int pending = 0;                       // reads under way
  std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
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
std::unique_ptr<history::HistoryStore> OpenForReading(const HistorySource& source,
                                                      const std::shared_ptr<std::atomic<bool>>& stop,
                                                      std::string* why) {
  if (!source.server.empty()) {
#ifdef CORVA_HAVE_POSTGRES
    history::ServerDeadlines deadlines = history::ReadDeadlines();
    deadlines.connect = std::chrono::seconds(source.connectSeconds);
    deadlines.stop = stop;
    std::string reason;
    auto server = history::PostgresHistory::Open(source.server, deadlines, &reason);
    if (!server) *why = "the history server " + reason;
    return server;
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

// Reads the runs on a thread of its own, so that a slow server or a locked file never freezes the
// window; the answer comes back as kReadDone.
void Fill(HWND dialog) {
  HistoryDialog* self = Of(dialog);
  std::string why;
  history::RunFilter filter = ui::ParseHistoryFilter(Narrow(ItemText(dialog, IDC_HISTORY_FILTER)), &why);
  if (!why.empty()) {
    SetStatus(dialog, why);
    return;
  }
  filter.limit = kListedRuns;
  const unsigned generation = ++self->generation;
  ++self->pending;
  SetStatus(dialog, "Reading the history...");
  std::thread([dialog, source = self->source, filter, generation, mailbox = self->mailbox] {
    auto done = std::make_unique<ReadDone>();
    done->generation = generation;
    std::unique_ptr<history::HistoryStore> store = OpenForReading(source, mailbox->stop, &done->why);
    if (store) {
      done->runs = store->Runs(filter);
      if (!done->runs) done->why = store->LastError();
    }
    std::lock_guard<std::mutex> lock(mailbox->mutex);
    if (!mailbox->gone && PostMessageW(dialog, kReadDone, 0, reinterpret_cast<LPARAM>(done.get()))) done.release();
  }).detach();
}

void Show(HWND dialog, std::unique_ptr<ReadDone> done) {
  HistoryDialog* self = Of(dialog);
  --self->pending;
  if (done->generation != self->generation) return;  // an older filter's answer
  HWND list = GetDlgItem(dialog, IDC_HISTORY_LIST);
  ListView_DeleteAllItems(list);
  self->runs.clear();
  if (!done->runs) {
    SetStatus(dialog, "The history cannot be read (" + Where(self->source) + "): " + done->why);
    return;
  }
  self->runs = std::move(*done->runs);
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
    case kReadDone:
      Show(dialog, std::unique_ptr<ReadDone>(reinterpret_cast<ReadDone*>(lParam)));
      return TRUE;
    case WM_NCDESTROY: {
      // A read still under way gives up its wait and keeps its answer; one already posted is freed.
      HistoryDialog* self = Of(dialog);
      {
        std::lock_guard<std::mutex> lock(self->mailbox->mutex);
        self->mailbox->gone = true;
        self->mailbox->stop->store(true);
      }
      MSG late;
      while (PeekMessageW(&late, dialog, kReadDone, kReadDone, PM_REMOVE)) delete reinterpret_cast<ReadDone*>(late.lParam);
      delete self;
      SetWindowLongPtrW(dialog, DWLP_USER, 0);
      return FALSE;
    }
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

bool WaitHistoryDialog(HWND dialog, int timeoutMs) {
  const DWORD until = GetTickCount() + static_cast<DWORD>(timeoutMs);
  MSG message;
  while (Of(dialog) && Of(dialog)->pending > 0) {
    const LONG left = static_cast<LONG>(until - GetTickCount());
    if (left <= 0) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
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
