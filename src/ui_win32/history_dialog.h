// The History dialog of the Windows window: the newest runs in a list view, a filter box (IMEI,
// port, outcome; ui_common/history_view.h reads it) and "Export to CSV..." of the runs listed.
// The runs are read on a thread of their own; a read still waiting when the dialog closes stops,
// and never keeps the program alive.
#pragma once

#include "ui_win32/win32_api.h"

#include <string>

namespace corva::win {

// Where the dialog reads the runs: the shared server when one is configured (every station's
// runs), else this PC's file.
struct HistorySource {
  std::string file;    // the local SQLite file
  std::string server;  // a server's address, or empty
  int connectSeconds = 5;
};

// The dialog, modal over `owner`.
void RunHistoryDialog(HWND owner, const HistorySource& source);

// The same dialog, not modal (a check that needs no hands reads it); the caller destroys it.
HWND CreateHistoryModeless(HWND owner, const HistorySource& source);
// What the dialog shows: its caption, the filter box, the status line, the columns and each
// row's cells, a line each, cells separated by " | ".
std::string DescribeHistoryDialog(HWND dialog);
// Sets the filter box's text and applies it, as the user does with Enter.
void FilterHistoryDialog(HWND dialog, const std::wstring& text);
// The runs are read on a thread of their own: waits (handling the thread's messages) until every
// read begun is shown, at most `timeoutMs`; false when one is still under way.
bool WaitHistoryDialog(HWND dialog, int timeoutMs);
// Writes the runs listed to `path` as CSV; false (with the reason on the status line) when it cannot.
bool ExportHistoryDialog(HWND dialog, const std::wstring& path);

}  // namespace corva::win
