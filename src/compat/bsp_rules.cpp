/*
 * Decides from the two BSP records whether an image fits a device, and hands back the decision
 * with its message and log line instead of posting them. BspRule comes first; on
 * CompareBootVersions the caller goes on to BootVersionRule, and on KindMismatch to
 * BootKindMismatchMessage. Nothing is remembered between calls, so the caller passes in what has
 * happened in the run, such as a bootloader already written. InsertBootloader is a request: the
 * caller has to do the insertion.
 */
#include "compat/bsp_rules.h"

#include "firmware/rom_types.h"
#include "strings/string_ids.h"

namespace corva {

namespace {

// Boot kind table: row the image's boot kind, column the device's, both 'N' to 'Z'. Every cell
// refuses except these.
struct BootKindCell {
  char image;
  char device;
  CompatCell result;
};
constexpr CompatCell R = CompatCell::Refuse;
constexpr CompatCell S = CompatCell::SameKind;
constexpr CompatCell M = CompatCell::ModeChange;
constexpr BootKindCell kBootKindCells[] = {
    {'R', 'N', M}, {'R', 'P', M}, {'R', 'R', S}, {'R', 'W', M}, {'R', 'X', M},
    {'W', 'N', M}, {'W', 'P', R}, {'W', 'R', M}, {'W', 'W', S}, {'W', 'X', R},
    {'X', 'N', R}, {'X', 'P', M}, {'X', 'R', M}, {'X', 'W', R}, {'X', 'X', S},
};

bool IsMakersKind(int32_t kind) { return kind >= 'N' && kind <= 'Z'; }

}  // namespace

// A pair that is not listed ends at the last return, so a new kind refuses until it gets a cell.
// For example, image 'X' on device 'P' gives ModeChange, but image 'P' on device 'X' gives Refuse.
CompatCell BootKindRule(const bsp_info_s& image, const bsp_info_s& device) {
  if (!image.valid || !device.valid) return CompatCell::Refuse;
  if (!IsMakersKind(image.boot_kind) || !IsMakersKind(device.boot_kind)) return CompatCell::Refuse;
  for (const auto& cell : kBootKindCells) {
    if (cell.image == image.boot_kind && cell.device == device.boot_kind) return cell.result;
  }
  return CompatCell::Refuse;
}

// It does not check whether the kinds fit: a matching 'R' and 'R' pair would get
// IDS_NOT_COMPATIBLE_MERIDOX_3 too. Call it only after BspRule answered KindMismatch.
int BootKindMismatchMessage(const bsp_info_s& image, const bsp_info_s& device) {
  if (!image.valid || !device.valid) return 0;
  return device.boot_kind == 'R' ? IDS_NOT_COMPATIBLE_MERIDOX_3 : IDS_BOOT_KIND_MISMATCH;
}

BootVersionDecision BootVersionRule(const bsp_info_s& image, const bsp_info_s& device, int32_t romType,
                                    bool bootloaderWritten) {
  using Step = BootVersionStep;
  const uint32_t b = static_cast<uint32_t>(image.boot_version);
  const uint32_t t = static_cast<uint32_t>(device.boot_version);
  if (b == t) return {Step::Same, {}};
  if (b > t) {
    if (romType == BOOT_ROM_TYPE) return {Step::Accept, {}};
    const CompatNote required{IDS_BOOT_UPGRADE_REQUIRED,
                              "Binary Bootloader version is higher than CorvaDock. Bootloader upgrade is required\n"};
    // With image version 12 and device version 10, an image that is not a bootloader first gives
    // InsertBootloader. If the device still reports 10 after the bootloader was written, the
    // answer is Refuse, which ends the run instead of repeating the insertion. Both answers carry
    // the same note.
    return {bootloaderWritten ? Step::Refuse : Step::InsertBootloader, required};
  }
  // Only an older image is left here. The image's type changes the wording, not the decision.
  if (romType == BOOT_ROM_TYPE) {
    return {Step::Refuse,
            {IDS_BOOT_DOWNGRADE, "CorvaDock Bootloader version is higher than BINARY version. Downgrade is not allowed\n"}};
  }
  return {Step::Refuse,
          {IDS_BSP_DOWNGRADE, "CorvaDock BSP version is higher than BINARY version. Downgrade is not allowed\n"}};
}

BspDecision BspRule(const bsp_info_s& image, const bsp_info_s& device, const BspFlags& flags) {
  // All three conditions must hold, and they are tested before the validity of the records, so
  // unknown records are accepted here too. The message id 0 makes this a note for the log alone.
  if (flags.forceBootloader && !flags.bootloaderWritten && flags.fromPackage) {
    return {BspStep::Accept, {0, "m_bForceBootUpgrade enabled\n"}};
  }
  if (image.valid && device.valid) {
    if (image.platform != device.platform) {
      return {BspStep::Refuse, {IDS_BASE_MISMATCH, "CorvaDock Base Miss match, check BINARY\n"}};
    }
    if (image.hardware != device.hardware) {
      return {BspStep::Refuse, {IDS_STANDARD_MISMATCH, "CorvaDock standard information Miss match, check BINARY\n"}};
    }
    switch (BootKindRule(image, device)) {
      case CompatCell::ModeChange:
        // Emergency mode matters only for a mode change; a device with the same kind of bootloader
        // still goes on to the version comparison.
        if (flags.deviceEmergency) return {BspStep::Refuse, {IDS_EME_MERIDOX_NOT_ALLOWED}};
        return {BspStep::InsertBootloader, {}};
      case CompatCell::SameKind:
        return {BspStep::CompareBootVersions, {}};
      default:
        return {BspStep::KindMismatch, {}};
    }
  }
  if (!image.valid && !device.valid) {
    return {BspStep::Refuse,
            {IDS_BOTH_BOOT_VERSION_UNKNOWN,
             "CorvaDock Bootloader version and Binary Bootloader version is unknown. Can't Upgrade\n"}};
  }
  // One record is known and the other is not, since the two equal cases have returned above.
  if (device.valid) {
    return {BspStep::Refuse,
            {IDS_BINARY_BOOT_VERSION_UNKNOWN, "Binary Bootloader version is unknown. Can't Upgrade. Check Binary image\n"}};
  }
  return {BspStep::Refuse,
          {IDS_TARGET_BOOT_VERSION_UNKNOWN,
           "CorvaDock Bootloader version is unknown. Can't Upgrade. Reboot and reconnect CorvaDock and try again\n"}};
}

}  // namespace corva
