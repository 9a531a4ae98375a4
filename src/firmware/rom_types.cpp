/*
 * Maps a ROM type to a string literal, so callers must not free it.
 */
#include "firmware/rom_types.h"

namespace corva {

const char* ImageKindName(int32_t romType) {
  switch (romType) {
    case APP_ROM_TYPE: return "stack";
    case BOOT_ROM_TYPE: return "bootloader";
    case RM5200_ROM_TYPE: return "BT/Wi-Fi module";
    default: return "image";
  }
}

}  // namespace corva
