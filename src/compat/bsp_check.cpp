// Bootloader and BSP checks: whether the image fits the device's hardware and bootloader, and
// whether a bootloader image must be written first.
#include "strings/string_ids.h"
#include "engine/upgrade_worker.h"

namespace corva {

namespace {

constexpr int kRefuse = 1;
constexpr int kSameKind = 4;    // the same kind of bootloader: compare the versions
constexpr int kModeChange = 5;  // the device changes product mode: write the package's bootloader

// Boot kind table: row the image's boot kind, column the device's, both 'N' to 'Z'. Every cell
// refuses except these.
struct BootKindCell {
  char image;
  char device;
  int result;
};
// Each row is one image kind. Only 'R', 'W' and 'X' images have rows, so an image of another kind
// refuses even on a device of its own kind: 'N' on 'N' finds no cell and comes out as 1. The cells
// that hold 1 give the same result as a missing cell.
constexpr BootKindCell kBootKindCells[] = {
    {'R', 'N', 5}, {'R', 'P', 5}, {'R', 'R', 4}, {'R', 'W', 5}, {'R', 'X', 5},
    {'W', 'N', 5}, {'W', 'P', 1}, {'W', 'R', 5}, {'W', 'W', 4}, {'W', 'X', 1},
    {'X', 'N', 1}, {'X', 'P', 5}, {'X', 'R', 5}, {'X', 'W', 1}, {'X', 'X', 4},
};

bool IsMakersKind(int32_t kind) { return kind >= 'N' && kind <= 'Z'; }

// After a bootloader was put in front of the current image: its header is checked and its
// segments counted. False when the header was refused (the user has been told).
bool TakeInsertedBootloader(CUpgradeWorker& w) {
  if (!w.ChkBinaryImage()) {
    // The caller gets false with the file already released, so it must return at once and not go
    // on with the image.
    w.free_binary_file();
    return false;
  }
  // The count depends on m_nImageSize, so it is taken again here for the image as it stands with
  // the bootloader in front, and only once the header has passed.
  w.m_nTotalDataCount = w.SegmentCount(w.m_nImageSize);
  w.LogFilePathAndSize();
  return true;
}

}  // namespace

// Returns 1, 4 or 5 by a linear search. The pair has a direction: image 'R' on device 'N' gives 5,
// while image 'N' on device 'R' has no cell and gives 1. Both records must be valid before their
// kinds are read.
int CUpgradeWorker::check_boot_kind() {
  if (!m_bspBinary.valid || !m_bspTarget.valid) return kRefuse;
  if (!IsMakersKind(m_bspBinary.boot_kind) || !IsMakersKind(m_bspTarget.boot_kind)) return kRefuse;
  for (const auto& cell : kBootKindCells) {
    if (cell.image == m_bspBinary.boot_kind && cell.device == m_bspTarget.boot_kind) return cell.result;
  }
  return kRefuse;
}

// check_bsp_version calls this after check_boot_kind refused. The device's kind alone picks the
// message. With an unknown record it stays silent, because check_bsp_version has separate messages
// for those cases.
void CUpgradeWorker::report_bsp_mismatch() {
  if (!m_bspBinary.valid || !m_bspTarget.valid) return;
  PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, m_bspTarget.boot_kind == 'R' ? IDS_NOT_COMPATIBLE_MERIDOX_3 : IDS_BOOT_KIND_MISMATCH);
}

bool CUpgradeWorker::check_boot_version() {
  // As unsigned numbers, a negative stored version counts as very large: -1 becomes 4294967295 and
  // is newer than any other. The log line below still prints the signed values.
  const uint32_t b = static_cast<uint32_t>(m_bspBinary.boot_version);
  const uint32_t t = static_cast<uint32_t>(m_bspTarget.boot_version);
  if (b == t) return true;
  LogInfo(kRed, "Binary[BootVer]=%d\tTarget[BootVer]=%d\n", m_bspBinary.boot_version, m_bspTarget.boot_version);
  if (b > t) {
    if (m_current_rom_type == BOOT_ROM_TYPE) return true;
    // m_bBootDone keeps this to one insertion per run: if the device still reports the older
    // version after a bootloader was written, the check refuses instead of inserting again. A
    // failed insertion falls through to the refusal below, while a refused header returns false
    // without a second message.
    if (m_bBootDone == 0 && InsertBootloaderImage(false)) return TakeInsertedBootloader(*this);
    PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_BOOT_UPGRADE_REQUIRED);
    WriteLog("Binary Bootloader version is higher than CorvaDock. Bootloader upgrade is required\n", kBlack,
             LOG_KIND_INFO);
    return false;
  }
  if (m_current_rom_type == BOOT_ROM_TYPE) {
    PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_BOOT_DOWNGRADE);
    WriteLog("CorvaDock Bootloader version is higher than BINARY version. Downgrade is not allowed\n", kBlack,
             LOG_KIND_INFO);
  } else {
    PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_BSP_DOWNGRADE);
    WriteLog("CorvaDock BSP version is higher than BINARY version. Downgrade is not allowed\n", kBlack, LOG_KIND_INFO);
  }
  return false;
}

// The tests run from the coarsest to the finest: platform, hardware, boot kind, then bootloader
// version. The first difference decides the message, so a later test can rely on the earlier ones
// having matched. True can also mean that a bootloader now stands in front of the image.
bool CUpgradeWorker::check_bsp_version() {
  if (IdentifyWithoutImage()) return true;
  // This comes before the records are looked at, so a forced run passes even with an unknown
  // record. Once a bootloader was written, m_bBootDone is set and the following image goes through
  // the full check.
  if (m_bForceBootUpgrade == 1 && m_bBootDone == 0 && m_bFromPackage == 1) {
    WriteLog("m_bForceBootUpgrade enabled\n", kBlack, LOG_KIND_INFO);
    return true;
  }
  const bool image = m_bspBinary.valid;
  const bool device = m_bspTarget.valid;
  if (image && device) {
    if (m_bspBinary.platform != m_bspTarget.platform) {
      PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_BASE_MISMATCH);
      WriteLog("CorvaDock Base Miss match, check BINARY\n", kBlack, LOG_KIND_INFO);
      return false;
    }
    if (m_bspBinary.hardware != m_bspTarget.hardware) {
      PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_STANDARD_MISMATCH);
      WriteLog("CorvaDock standard information Miss match, check BINARY\n", kBlack, LOG_KIND_INFO);
      return false;
    }
    switch (check_boot_kind()) {
      case kModeChange:
        // Emergency mode is refused before InsertBootloaderImage runs, so the current image is
        // left as it was.
        if (m_verInfo[VER_TARGET].emergency) {
          PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_EME_MERIDOX_NOT_ALLOWED);
          return false;
        }
        if (!InsertBootloaderImage(true)) return false;
        return TakeInsertedBootloader(*this);
      case kSameKind:
        return check_boot_version();
      default:
        report_bsp_mismatch();
        return false;
    }
  }
  if (!image && !device) {
    PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_BOTH_BOOT_VERSION_UNKNOWN);
    WriteLog("CorvaDock Bootloader version and Binary Bootloader version is unknown. Can't Upgrade\n", kBlack,
             LOG_KIND_INFO);
    return false;
  }
  // Exactly one record is valid from here on, so a valid device means that the image is the
  // unknown side.
  if (device) {
    PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_BINARY_BOOT_VERSION_UNKNOWN);
    WriteLog("Binary Bootloader version is unknown. Can't Upgrade. Check Binary image\n", kBlack, LOG_KIND_INFO);
    return false;
  }
  PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_TARGET_BOOT_VERSION_UNKNOWN);
  WriteLog("CorvaDock Bootloader version is unknown. Can't Upgrade. Reboot and reconnect CorvaDock and try again\n",
           kBlack, LOG_KIND_INFO);
  return false;
}

}  // namespace corva
