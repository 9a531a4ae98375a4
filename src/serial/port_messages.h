// What the serial port posts to the thread that owns it: WM_PORT_OPEN_CONTROL with a sub-code
// in wParam, and the port's own log lines. The engine's message numbers (engine/messages.h)
// are built around these.
#pragma once

#include <cstdint>

namespace corva {

constexpr uint32_t WM_PORT_OPEN_CONTROL = 0x0400 + 1;  // WM_USER + 1 = 1025

// Sub-codes of WM_PORT_OPEN_CONTROL (wParam).
constexpr uint32_t PORT_RX_DATA = 1026;
constexpr uint32_t PORT_DSR_CHANGE = 1027;
constexpr uint32_t PORT_CTS_CHANGE = 1028;
constexpr uint32_t PORT_COMM_ERROR = 1029;
constexpr uint32_t PORT_OPEN_RESULT = 1030;
constexpr intptr_t DSR_ON = 0x20;
constexpr intptr_t CTS_ON = 0x10;

// A line for the log, posted with its text (a std::string) and the colour in lParam: the same
// number as the engine's WM_USER_LOG_INFO, so the port's lines join the engine's.
constexpr uint32_t WM_PORT_LOG_INFO = 0x0400 + 2007;  // 3031
constexpr intptr_t kPortLogColour = 0x0000FF;          // red

}  // namespace corva
