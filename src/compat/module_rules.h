// The BT/Wi-Fi module (RM5200) rules as functions over the records: whether the module's version
// is asked at all (the product pair of image and device), and whether the package's module version
// may be written, or was written, against the device's.
#pragma once

#include "firmware/records.h"

namespace corva {

// Whether the module's version is asked: the image's and the device's product letters (their boot
// kinds, 'N' to 'Z') must be a pair of the table, the package must carry a module and the device
// be of the Wi-Fi kind.
struct ModuleQueryDecision {
  bool pairAllows = false;         // the product pair allows the query
  bool allowed = false;            // the version is asked
  const char* kindLog = nullptr;   // why the pair was not looked up ("BINARY is not kes", ...)
  const char* queryLog = nullptr;  // what became of an allowed pair; nullptr when it is not allowed
};
ModuleQueryDecision ModuleQueryRule(const bsp_info_s& image, const bsp_info_s& device, bool packageHasModule,
                                    bool deviceWifi);

// -1, 0 or 1 as the package's module version is older, equal or newer, number by number, unsigned.
int CompareModuleVersions(const ver_info_s& package, const ver_info_s& device);

// The module version check of two known records: before the upgrade (a newer package version, or
// any when forced or the product changes mode) or after it (the device must report the package's).
struct ModuleVersionDecision {
  bool pass = false;
  const char* log = nullptr;  // the line logged; nullptr for none
};
ModuleVersionDecision ModuleVersionRule(const ver_info_s& package, const ver_info_s& device, bool afterUpgrade,
                                        bool forcedOrModeChange);

}  // namespace corva
