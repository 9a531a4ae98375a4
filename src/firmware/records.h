// The identity and version records that the parsers fill and the compatibility rules compare.
#pragma once

#include <cstdint>

namespace corva {

// Edition a stack belongs to.
enum from_type : int32_t {
  UNKNOWN_FROM = 0,
  FROM_PLM = 1,     // the operator edition (Pelomart 318VK)
  FROM_KES = 2,     // the maker's own edition
  FROM_GLOBAL = 3,
  END_FROM = 4,
};

// Product variant a stack is built for. 4 has no enumerator.
enum prd_type : int32_t {
  UNKNOWN_TYPE = 0,
  NORMAL_TYPE = 1,
  GL_TYPE = 2,
  ANDROID_NORMAL_TYPE = 3,
  GL_IEM_TYPE = 5,
  GL_IEM_PIN_TYPE = 6,
  ANDROID_GL_IEM_TYPE = 7,
  ANDROID_GL_IEM_PIN_TYPE = 8,
  GLOBAL_NORMAL_TYPE = 9,
  GLOBAL_GL_TYPE = 10,
  GLOBAL_GL_IEM_TYPE = 11,
  GLOBAL_GL_IEM_PIN_TYPE = 12,
  IPHONE_BT_AUDIO_ROUTE_TYPE = 13,
  ANDROID_BT_AUDIO_ROUTE_TYPE = 14,
  END_TYPE = 15,
};

// A stack or module version: the device's, the image's, or the module's before and after.
struct ver_info_s {
  bool valid = false;
  bool emergency = false;
  bool wifi = false;
  int32_t from = UNKNOWN_FROM;
  int32_t prd_type = UNKNOWN_TYPE;
  char text[256] = {};  // at most 255 characters, NUL-terminated
  int32_t major = 0;
  int32_t minor = 0;
  int32_t third = 0;
  bool date_valid = false;
  uint8_t month = 0;  // index into the month table; 1 is January
  uint8_t day = 0;
  int32_t year = 0;
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
};

// Indexes of the stack version records (m_verInfo) and the module version records (m_btVerInfo).
enum : int { VER_BINARY = 0, VER_TARGET = 1 };
enum : int { BT_VER_BINARY = 0, BT_VER_BEFORE = 1, BT_VER_AFTER = 2 };

// One BSP (bootloader) text split into its fields.
struct bsp_info_s {
  bool valid = false;
  char text[65] = {};  // the first 64 bytes of the BSP text, NUL-terminated
  int32_t platform = 0;   // 'S', 'T' or 0
  int32_t hardware = 0;   // '1' to '7', or '0'
  int32_t boot_kind = 0;  // the third character, 0 when it is no digit or letter
  int32_t rom_type = 0;   // 'A', 'B', 'C' (module archive) or 0
  int32_t model[7] = {};
  int32_t boot_version = 0;
  int32_t minor = 0;
  int32_t patch = 0;
};

// One package entry loaded into a buffer slot.
struct image_entry_s {
  uint8_t loaded = 0;
  uint8_t rm5200 = 0;  // the entry is the module package "rm5200.zip" / "RM5200.zip"
  uint64_t size = 0;
};

constexpr int kMaxImages = 10;
constexpr uint64_t kMaxImageSize = 26214400;  // 25 MiB, an image's limit
constexpr uint32_t kSegmentSize = 65536;

}  // namespace corva
