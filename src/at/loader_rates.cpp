/*
 * Picks the line rate change for the two steps of the loader switch from the current rate and ROM
 * type; a result with `log` unset means no change.
 */
#include "at/loader_rates.h"

#include "firmware/rom_types.h"

namespace corva::at {

namespace {
RateChange Change(int from, int to, bool reconfigure) { return RateChange{true, from, to, reconfigure}; }
}  // namespace

RateChange RateWithLoaderSwitch(int baudRate, int32_t romType, bool fromModuleFlow) {
  if (baudRate == 460800 && romType == BOOT_ROM_TYPE) return Change(460800, 115200, true);
  // From 230400 only one ROM type changes per flow: with `fromModuleFlow` set, the stack yields no
  // change here.
  if (baudRate == 230400 && romType == (fromModuleFlow ? BOOT_ROM_TYPE : APP_ROM_TYPE)) {
    return Change(230400, 460800, true);
  }
  return RateChange{};
}

RateChange RateWhenSwitchAccepted(int baudRate, int32_t romType) {
  if (romType == APP_ROM_TYPE && (baudRate == 115200 || baudRate == 460800)) {
    return Change(baudRate, 460800, baudRate != 460800);
  }
  if (romType == BOOT_ROM_TYPE && baudRate != 115200) return Change(baudRate, 115200, true);
  return RateChange{};
}

}  // namespace corva::at
