// The line rate around the loader switch, as functions over the rate and the image's ROM type:
// the change made with the switch command, and the one made when the dock accepts it.
#pragma once

#include <cstdint>

namespace corva::at {

// A change of the line rate: `from` -> `to` is logged; the port is reconfigured only when
// `reconfigure` is set (the stack's rate is logged even when the line already runs at it).
struct RateChange {
  bool log = false;
  int from = 0;
  int to = 0;
  bool reconfigure = false;
};

// With the switch command: a bootloader's loader speaks 115200, so a 460800 line comes down; a
// 230400 line goes up to 460800 for the stack, or, from the module flow, for a bootloader.
RateChange RateWithLoaderSwitch(int baudRate, int32_t romType, bool fromModuleFlow);

// When the dock answers the switch with "OK": the stack's loader speaks 460800 (from 115200 or
// 460800), the bootloader's 115200.
RateChange RateWhenSwitchAccepted(int baudRate, int32_t romType);

}  // namespace corva::at
