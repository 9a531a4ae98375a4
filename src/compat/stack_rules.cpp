/*
 * Decides whether an image's stack may replace the one on the device, and picks the message and
 * log line when it may not. StackRecordsRule comes first: it settles unknown records and a dock in
 * EMERGENCY mode, and only its CompareTables result leads on to the edition table, the product
 * type table and the version comparison, in that order. A refusal by a table is put into words by
 * TargetProductRefusal, one by version by StackVersionRefusal. The functions keep no state; they
 * read constant tables and their arguments, and leave posting and logging to the caller.
 */
#include "compat/stack_rules.h"

#include "firmware/rom_types.h"
#include "strings/string_ids.h"

namespace corva {

namespace {

// Edition table: row the image's origin, column the device's (from_type 0 to 3).
constexpr CompatCell R = CompatCell::Refuse;
// Only FROM_KES on FROM_KES, cell [2][2], passes. Equal editions are not enough in themselves:
// FROM_PLM on FROM_PLM is refused too.
constexpr CompatCell kFromTypeTable[4][4] = {
    {R, R, R, R},
    {R, R, R, R},
    {R, R, CompatCell::SameKind, R},
    {R, R, R, R},
};

// Product type table: row the image's type, column the device's (prd_type 0 to 14). Every cell
// refuses except the rows of the Meridox and the two voice-extension stacks.
struct ProductCell {
  prd_type image;
  prd_type device;
  CompatCell result;
};
constexpr CompatCell S = CompatCell::SameKind;
constexpr CompatCell M = CompatCell::ModeChange;
// Pairs have a direction. A GLOBAL_NORMAL_TYPE image on a NORMAL_TYPE device is a mode change, but
// a NORMAL_TYPE image on a GLOBAL_NORMAL_TYPE device has no entry and is refused.
constexpr ProductCell kProductCells[] = {
    {GLOBAL_NORMAL_TYPE, NORMAL_TYPE, M},
    {GLOBAL_NORMAL_TYPE, ANDROID_NORMAL_TYPE, M},
    {GLOBAL_NORMAL_TYPE, GLOBAL_NORMAL_TYPE, S},
    {GLOBAL_NORMAL_TYPE, IPHONE_BT_AUDIO_ROUTE_TYPE, M},
    {GLOBAL_NORMAL_TYPE, ANDROID_BT_AUDIO_ROUTE_TYPE, M},
    {IPHONE_BT_AUDIO_ROUTE_TYPE, NORMAL_TYPE, M},
    {IPHONE_BT_AUDIO_ROUTE_TYPE, GLOBAL_NORMAL_TYPE, M},
    {IPHONE_BT_AUDIO_ROUTE_TYPE, IPHONE_BT_AUDIO_ROUTE_TYPE, S},
    {ANDROID_BT_AUDIO_ROUTE_TYPE, ANDROID_NORMAL_TYPE, M},
    {ANDROID_BT_AUDIO_ROUTE_TYPE, GLOBAL_NORMAL_TYPE, M},
    {ANDROID_BT_AUDIO_ROUTE_TYPE, ANDROID_BT_AUDIO_ROUTE_TYPE, S},
};
constexpr int kProductTypes = 15;

// The device that the tables refused, as the user is told.
struct TargetReport {
  int32_t origin;  // -1: any other origin
  int wifi;        // -1: either; 0 voice kind; 1 wifi
  int32_t type;    // -1: any product type
  const char* log;
  int message;
};
// The first matching row wins, so narrow rows must stay above wide ones: with the second row on
// top, a Wi-Fi KES device of GLOBAL_NORMAL_TYPE would no longer get the Meridox message. The last
// row matches any device.
constexpr TargetReport kTargetReports[] = {
    {FROM_KES, 1, GLOBAL_NORMAL_TYPE, "Target is KES product\n", IDS_NOT_COMPATIBLE_MERIDOX},
    {FROM_KES, 1, -1, "Target is KES product\n", IDS_TARGET_KES_WIFI},
    {FROM_KES, 0, -1, "Target is KES voice product\n", IDS_TARGET_KES_VOICE},
    {FROM_PLM, -1, -1, "Target is PLM product\n", IDS_TARGET_PLM},
    {-1, -1, -1, "Target is UNKNOWN product\n", IDS_TARGET_UNKNOWN},
};

// Packs major and minor into one ordered number: 1.0 gives 10000 and 1.1 gives 10001. The order
// holds while minor stays below 10000; 1.10000 would equal 2.0.
uint32_t VersionNumber(const ver_info_s& v) {
  return static_cast<uint32_t>(v.major) * 10000u + static_cast<uint32_t>(v.minor);
}

}  // namespace

const char* FromTypeName(int32_t value) {
  static constexpr const char* kNames[] = {"UNKNOWN_FROM", "FROM_PLM", "FROM_KES", "FROM_GLOBAL", "END_FROM"};
  return value >= 0 && value <= END_FROM ? kNames[value] : "fail";
}

const char* ProductTypeName(int32_t value) {
  static constexpr const char* kNames[] = {
      "UNKNOWN_TYPE",       "NORMAL_TYPE",        "GL_TYPE",                "ANDROID_NORMAL_TYPE",
      nullptr,              "GL_IEM_TYPE",        "GL_IEM_PIN_TYPE",        "ANDROID_GL_IEM_TYPE",
      "ANDROID_GL_IEM_PIN_TYPE", "GLOBAL_NORMAL_TYPE", "GLOBAL_GL_TYPE",    "GLOBAL_GL_IEM_TYPE",
      "GLOBAL_GL_IEM_PIN_TYPE",  "IPHONE_BT_AUDIO_ROUTE_TYPE", "ANDROID_BT_AUDIO_ROUTE_TYPE", "END_TYPE"};
  // Index 4 lies inside the range but holds no name, hence the second test for null.
  const char* name = value >= 0 && value <= END_TYPE ? kNames[value] : nullptr;
  return name ? name : "fail";
}

CompatCell EditionRule(int32_t imageFrom, int32_t deviceFrom) {
  if (imageFrom < 0 || imageFrom > 3 || deviceFrom < 0 || deviceFrom > 3) return CompatCell::Refuse;
  return kFromTypeTable[imageFrom][deviceFrom];
}

bool ProductTypesNamed(int32_t imageType, int32_t deviceType) {
  return imageType <= END_TYPE && deviceType <= END_TYPE;
}

CompatCell ProductTypeRule(int32_t imageType, int32_t deviceType, bool deviceWifi) {
  if (!ProductTypesNamed(imageType, deviceType)) return CompatCell::Refuse;
  if (!deviceWifi) return CompatCell::Refuse;
  // Keeps out what ProductTypesNamed lets through: it tests the upper bound only, so negative
  // values and END_TYPE itself get this far.
  if (imageType < 0 || imageType >= kProductTypes || deviceType < 0 || deviceType >= kProductTypes) {
    return CompatCell::Refuse;
  }
  for (const auto& cell : kProductCells) {
    if (cell.image == imageType && cell.device == deviceType) return cell.result;
  }
  return CompatCell::Refuse;
}

CompatNote TargetProductRefusal(const ver_info_s& device) {
  for (const auto& row : kTargetReports) {
    if (row.origin != -1 && row.origin != device.from) continue;
    if (row.wifi != -1 && row.wifi != (device.wifi ? 1 : 0)) continue;
    if (row.type != -1 && row.type != device.prd_type) continue;
    return {row.message, row.log, true};
  }
  return {};
}

StackVersionOrder CompareStackVersions(const ver_info_s& image, const ver_info_s& device) {
  const uint32_t b = VersionNumber(image);
  const uint32_t t = VersionNumber(device);
  if (b < t) return StackVersionOrder::Downgrade;
  // Must come before the plain inequality test, which would call this case Newer. Image 1.1
  // (10001) on a voice-kind device at 1.0 (10000) stops here; on a Wi-Fi device the same pair is
  // Newer.
  if (b > 10000 && t < 10001 && !device.wifi) return StackVersionOrder::Tp4HardwareRequired;
  if (b != t) return StackVersionOrder::Newer;
  // Reached only with equal major and minor, so 1.0.5 over 1.0.3 is Newer on a voice-kind device
  // as well.
  const uint32_t imageThird = static_cast<uint32_t>(image.third);
  const uint32_t deviceThird = static_cast<uint32_t>(device.third);
  if (imageThird == deviceThird) return StackVersionOrder::Same;
  return imageThird > deviceThird ? StackVersionOrder::Newer : StackVersionOrder::Downgrade;
}

CompatNote StackVersionRefusal(StackVersionOrder order) {
  switch (order) {
    case StackVersionOrder::Downgrade:
      return {IDS_DOWNGRADE_NOT_ALLOWED, "S/W version is lower than Binary version. Downgrade is not allowed\n", false};
    case StackVersionOrder::Tp4HardwareRequired:
      return {IDS_TP4_HW_REQUIRED, "TP3 image detected, current binary is TP4 H/W reqiured", true};
    default:
      return {};
  }
}

StackRecordsDecision StackRecordsRule(const ver_info_s& image, const ver_info_s& device, int32_t romType,
                                      int32_t deviceBootKind) {
  using Step = StackRecordsStep;
  if (!image.valid || !device.valid) {
    if (!image.valid && !device.valid) {
      return {Step::Refuse,
              {IDS_BOTH_VERSION_UNKNOWN, "CorvaDock stack version and Binary stack version is unknown. Can't Upgrade\n"}};
    }
    if (!device.valid) {
      return {Step::Refuse,
              {IDS_TARGET_VERSION_UNKNOWN, "CorvaDock stack version is unknown. Can't Upgrade. contact ULVO\n"}};
    }
    // The image type matters only here, where the device's record is known and the image's is not:
    // an APP_ROM_TYPE image must state its stack version.
    if (romType == APP_ROM_TYPE) {
      return {Step::Refuse,
              {IDS_BINARY_VERSION_UNKNOWN, "Binary stack version is unknown. Can't Upgrade. Check Binary image\n"}};
    }
    // A bootloader or module image carries no stack version.
    if (device.emergency) {
      return {Step::Refuse,
              {IDS_EME_BOOT_UPGRADE_NOW_ALLOW, "WM_USER_BTN_CTRL BTN_ENABLE IDS_EME_BOOT_UPGRADE_NOW_ALLOW occur\n", true}};
    }
    return {Step::Accept, {}};
  }
  // Accepts before any table or version is looked at, so an EMERGENCY dock also takes an image
  // older than its own stack.
  if (device.emergency) {
    // The module follows this image, except on a voice-kind ('V') bootloader.
    return {Step::Accept, {0, "CorvaDock EMERGENCY boot mode\n"}, deviceBootKind != 'V'};
  }
  return {Step::CompareTables, {}};
}

}  // namespace corva
