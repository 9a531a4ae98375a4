// The message contract between the main window, the engine and the serial port, and the
// enumerations shared by every engine part.
#pragma once

#include <cstdint>

#include "firmware/rom_types.h"
#include "platform/event_loop.h"
#include "serial/port_messages.h"

namespace corva {

// Message numbers: WM_USER (0x400) + 1 for the port, WM_APP-style WM_USER + 2000 onwards for
// the engine and the main window.
constexpr uint32_t WM_USER = 0x0400;
static_assert(WM_PORT_OPEN_CONTROL == WM_USER + 1);
constexpr uint32_t WM_USER_WORKER_READY = WM_USER + 2000;    // 3024
constexpr uint32_t WM_USER_START_UPGRADE = WM_USER + 2001;   // 3025
constexpr uint32_t WM_USER_END = WM_USER + 2002;             // 3026
constexpr uint32_t WM_USER_PROG_SETUP = WM_USER + 2003;      // 3027
constexpr uint32_t WM_USER_PROG_PROC = WM_USER + 2004;       // 3028
constexpr uint32_t WM_USER_BTN_CTRL = WM_USER + 2005;        // 3029
constexpr uint32_t WM_USER_STATIC_LOG_CTRL = WM_USER + 2006; // 3030
constexpr uint32_t WM_USER_LOG_INFO = WM_USER + 2007;        // 3031
static_assert(WM_USER_LOG_INFO == WM_PORT_LOG_INFO);
constexpr uint32_t WM_USER_LOG_TX = WM_USER + 2008;          // 3032
constexpr uint32_t WM_USER_LOG_RX = WM_USER + 2009;          // 3033
constexpr uint32_t WM_USER_LOG_WINDOW = WM_USER + 2010;      // 3034
constexpr uint32_t WM_USER_LOG_DEBUG_ECHO = WM_USER + 2011;  // 3035
constexpr uint32_t WM_USER_WORKER_EXITED = WM_USER + 2012;   // 3036
constexpr uint32_t WM_USER_PORT_SETUP = WM_USER + 2013;      // 3037
constexpr uint32_t WM_USER_PORT_SELECTED = WM_USER + 2014;   // 3038
constexpr uint32_t WM_USER_FORCE_BOOT = WM_USER + 2015;      // 3039
constexpr uint32_t WM_USER_FORCE_STACK = WM_USER + 2016;     // 3040
constexpr uint32_t WM_USER_FORCE_BT_WIFI = WM_USER + 2017;   // 3041
constexpr uint32_t WM_USER_CONFIRM = WM_USER + 2018;         // 3042

using platform::WM_CLOSE;
using platform::WM_DEVICECHANGE;
using platform::WM_TIMER;

// Bits of WM_USER_START_UPGRADE's lParam.
constexpr intptr_t START_FORCE_BT_WIFI = 1 << 0;
constexpr intptr_t START_FORCE_STACK = 1 << 1;
constexpr intptr_t START_FORCE_BOOT = 1 << 2;
// Identify only: the run identifies the dock, runs the checks, reports its plan and ends before
// any loader-switch command, so nothing is written.
constexpr intptr_t START_IDENTIFY_ONLY = 1 << 3;

// WM_USER_LOG_WINDOW and WM_USER_LOG_DEBUG_ECHO values.
constexpr intptr_t LOG_WINDOW_HIDE = 8001;
constexpr intptr_t LOG_WINDOW_SHOW = 8002;
constexpr intptr_t DEBUG_ECHO_OFF = 7001;
constexpr intptr_t DEBUG_ECHO_ON = 7002;

// Answers of WM_USER_CONFIRM.
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Progress parts of WM_USER_PROG_SETUP.
constexpr intptr_t CHECK_COM_PORT_PART = 101;
constexpr intptr_t UPGRADE_PART = 102;

// WM_USER_BTN_CTRL's wParam.
constexpr uintptr_t BTN_DISABLE = 0;
constexpr uintptr_t BTN_ENABLE = 1;

// Log kinds.
enum LogKind : int {
  LOG_KIND_TX = 1,
  LOG_KIND_RX = 2,
  LOG_KIND_INFO = 3,
};

// Log colours, Windows colour values 0x00BBGGRR.
using Colour = uint32_t;
constexpr Colour kBlack = 0x000000;
constexpr Colour kRed = 0x0000FF;
constexpr Colour kTimerColour = 0x0099CC;  // RGB 204,153,0: every timer set and kill line
constexpr Colour kTxColour = 0x003399;     // RGB 153,51,0: commands sent to the device
constexpr Colour kRxColour = 0xFF0000;     // blue: data received

// The version shown to the user.
constexpr const char* kProductVersion = "0.0.8";

}  // namespace corva
