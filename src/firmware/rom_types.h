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

}  // namespace corva
