/*
 * Holds the module decisions as functions without state: whether to ask the device for its module
 * version, and whether that version lets the upgrade start or proves that it worked.
 * ModuleQueryRule works from the product pair, the package's content and the device's kind.
 * ModuleVersionRule compares two version records but does not look at their valid flags, so the
 * caller must rule out unknown records first.
 */
#include "compat/module_rules.h"

#include <cstdint>

namespace corva {

namespace {

// Product pairs that allow the module query: rows the image's product letter, columns the
// device's, both 'N' to 'Z'. '7' allows it.
constexpr const char* kModuleQueryPairs[13] = {
    //  NOPQRSTUVWXYZ
    "7111111111111",  // N
    "1711111111111",  // O
    "1171111111111",  // P
    "1117111111111",  // Q
    "7171711117711",  // R
    "1111171111111",  // S
    "1111117111111",  // T
    "1111111711111",  // U
    "1111111111111",  // V
    "7111711117111",  // W
    "1171711111711",  // X
    "1111111111171",  // Y
    "1111111111111",  // Z
};

bool IsProductLetter(int32_t c) { return c >= 'N' && c <= 'Z'; }

}  // namespace

ModuleQueryDecision ModuleQueryRule(const bsp_info_s& image, const bsp_info_s& device, bool packageHasModule,
                                    bool deviceWifi) {
  ModuleQueryDecision d;
  if (image.valid && device.valid) {
    // The image is tested first, so when both letters are out of range only the image's line is
    // set. With an unknown record neither line is set and the defaults refuse.
    if (!IsProductLetter(image.boot_kind)) {
      d.kindLog = "BINARY is not kes";
    } else if (!IsProductLetter(device.boot_kind)) {
      d.kindLog = "Target is not kes";
    } else {
      // The range tests above keep both indexes within 0 to 12. Image 'R' and device 'X' give row
      // 4 and column 10, which holds '7'.
      d.pairAllows = kModuleQueryPairs[image.boot_kind - 'N'][device.boot_kind - 'N'] == '7';
    }
  }
  if (!d.pairAllows) return d;
  if (!packageHasModule) {
    d.queryLog = "No RM5200 img, no bt query";
  } else if (deviceWifi) {
    d.queryLog = "Enable BT version query";
    d.allowed = true;
  } else {
    d.queryLog = "Disable BT version query";
  }
  return d;
}

int CompareModuleVersions(const ver_info_s& package, const ver_info_s& device) {
  const uint32_t left[3] = {static_cast<uint32_t>(package.major), static_cast<uint32_t>(package.minor),
                            static_cast<uint32_t>(package.third)};
  const uint32_t right[3] = {static_cast<uint32_t>(device.major), static_cast<uint32_t>(device.minor),
                             static_cast<uint32_t>(device.third)};
  for (int i = 0; i < 3; ++i) {
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
  }
  return 0;
}

// With package 1.5.0 and device 1.4.0 the check before the upgrade passes, and the check after it
// passes only once the device reports 1.5.0. Before the upgrade, an equal version is refused with
// a log line and an older one without.
ModuleVersionDecision ModuleVersionRule(const ver_info_s& package, const ver_info_s& device, bool afterUpgrade,
                                        bool forcedOrModeChange) {
  const int order = CompareModuleVersions(package, device);
  if (afterUpgrade) {
    return order == 0 ? ModuleVersionDecision{true, "check_bt_ver return TRUE\n"}
                      : ModuleVersionDecision{false, "check_bt_ver return FALSE\n"};
  }
  if (forcedOrModeChange || order > 0) return {true, nullptr};
  if (order < 0) return {false, nullptr};
  return {false,
          "Check the same version number between RM5200 and BINARY\n Do not re-run the upgrade to the same version\n"};
}

}  // namespace corva
