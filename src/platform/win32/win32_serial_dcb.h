// The line settings record a port is opened with. Every field is set to the binary line the
// dock needs, whatever the last program (a terminal, "mode COMx", another maker's tool) left in
// the driver: XON/XOFF would eat 0x11 and 0x13 inside frames, a null strip would drop 0x00, DSR
// sensitivity would ignore all input while DSR is low, abort-on-error would fail every read,
// write and wait after the framing errors a baud change causes.
#pragma once

#include <windows.h>

#include "platform/serial_link.h"

namespace corva::platform::win32 {

// The record to write for `settings`, from the one the driver reported. Only a parity text or a
// stop-bit count the port layer does not know leaves that setting as the driver reported it.
DCB BuildPortDcb(const PortSettings& settings, const DCB& asRead);

}  // namespace corva::platform::win32
