// ROM types: the fourth character of an image's BSP text says which loader takes the image.
#pragma once

#include <cstdint>

namespace corva {

enum RomType : int32_t {
  UNKNOWN_ROM_TYPE = 0,
  APP_ROM_TYPE = 'A',
  BOOT_ROM_TYPE = 'B',
  RM5200_ROM_TYPE = 'C',
};

// The short kind name of an image, for logs and front ends: "stack", "bootloader",
// "BT/Wi-Fi module", or "image" for any other type.
const char* ImageKindName(int32_t romType);

}  // namespace corva
