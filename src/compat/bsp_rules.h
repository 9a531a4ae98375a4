// Bootloader and BSP compatibility as functions over the BSP records: the boot kind table, the
// bootloader version order, and the check of platform, hardware and boot kind that decides
// whether the image fits and whether a bootloader image must be written first.
#pragma once

#include <cstdint>

#include "compat/compat_note.h"
#include "firmware/records.h"

namespace corva {

// The boot kind table: the image's boot kind against the device's, both the maker's ('N' to 'Z');
// an unknown record or another kind refuses.
CompatCell BootKindRule(const bsp_info_s& image, const bsp_info_s& device);
// The message for boot kinds the table refused; 0 when either record is unknown.
int BootKindMismatchMessage(const bsp_info_s& image, const bsp_info_s& device);

// The image's bootloader version against the device's, compared unsigned.
enum class BootVersionStep {
  Same,              // equal: nothing is logged
  Accept,            // a newer bootloader image
  InsertBootloader,  // a newer bootloader is needed under this image: the package's goes first
  Refuse,
};
struct BootVersionDecision {
  BootVersionStep step = BootVersionStep::Same;
  CompatNote note;  // the refusal; for InsertBootloader the one given when the package has none
};
// `romType` is the image's; `bootloaderWritten`: a bootloader was written in this run already.
BootVersionDecision BootVersionRule(const bsp_info_s& image, const bsp_info_s& device, int32_t romType,
                                    bool bootloaderWritten);

// The BSP check of the image against the device.
enum class BspStep {
  Accept,
  Refuse,
  InsertBootloader,     // the device changes product mode: the package's bootloader goes first
  CompareBootVersions,  // the same kind of bootloader: BootVersionRule decides
  KindMismatch,         // the boot kinds do not fit: BootKindMismatchMessage tells why
};
struct BspFlags {
  bool forceBootloader = false;    // the user forced the bootloader upgrade
  bool bootloaderWritten = false;  // a bootloader was written in this run already
  bool fromPackage = false;        // the image came from a package (not a plain file)
  bool deviceEmergency = false;    // the dock answered in its EMERGENCY mode
};
struct BspDecision {
  BspStep step = BspStep::Refuse;
  CompatNote note;  // posted (when a message) and logged
};
BspDecision BspRule(const bsp_info_s& image, const bsp_info_s& device, const BspFlags& flags);

}  // namespace corva
