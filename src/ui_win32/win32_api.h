// The engine's message contract and the Windows API in one translation unit. The contract names
// some messages as windows.h does (WM_USER, WM_CLOSE, IDYES ...), with the same values; its
// header is read first, so the declarations stand and the later macros expand to equal numbers.
// Every file of this window includes this header before any other.
#pragma once

#include "engine/front_end.h"
#include "engine/messages.h"
#include "strings/string_table.h"

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <richedit.h>
#include <shellapi.h>
#include <windowsx.h>

// The string table is the engine's (corva::LoadString), not the resource loader of that name.
#undef LoadString

#include "ui_win32/resource_ids.h"

namespace corva::win {

// Messages of this window beside the engine's contract (WM_APP range).
constexpr UINT WM_APP_ENGINE_BOX = WM_APP + 1;    // lParam: EngineBox*; sent when the engine waits
constexpr UINT WM_APP_PORT_SETUP = WM_APP + 2;    // lParam: PortChoice*; sent; 1 on OK
constexpr UINT WM_APP_LOG_FLUSH = WM_APP + 3;     // to the log window: show the queued lines
constexpr UINT WM_APP_HISTORY_NOTE = WM_APP + 4;  // lParam: HistoryNote*, owned by the main window
constexpr UINT WM_APP_HISTORY_WARNING = WM_APP + 5;  // lParam: std::string*, owned by the main window
// lParam: std::function<void()>*, owned by the main window: run there once the engine has ended
// the turn it was in when asked (EngineLink::AfterEngineTurn), behind all it posted in that turn.
constexpr UINT WM_APP_ENGINE_TURN = WM_APP + 6;

// A message box the engine asked for (posted when the engine goes on, sent when it waits).
struct EngineBox {
  std::string text;
  std::string title;
  BoxIcon icon = BoxIcon::Information;
};

// What the engine told about the run for its history row, posted in order with its other
// notifications (FrontEnd::DockIdentified, LoaderImei, ImageWritten).
struct HistoryNote {
  enum Kind { Dock, Imei, Image, Firmware } kind = Dock;
  DockReport report;   // Dock
  std::string imei;    // Imei
  int32_t romType = 0; // Image
  FirmwareFacts firmware;  // Firmware: the file as the engine took it in
};

}  // namespace corva::win
