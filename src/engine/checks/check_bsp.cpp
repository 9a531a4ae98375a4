// Bootloader and BSP checks: whether the image fits the device's hardware and bootloader, and
// whether a bootloader image must be written first. The rules are compat/bsp_rules.h; these
// members apply them to the run and tell the user.
#include "compat/bsp_rules.h"
#include "engine/upgrade_worker.h"
#include "strings/string_ids.h"

namespace corva {

namespace {

// After a bootloader was put in front of the current image: its header is checked and its
// segments counted. False when the header was refused (the user has been told).
bool TakeInsertedBootloader(CUpgradeWorker& w) {
  if (!w.ChkBinaryImage()) {
    w.free_binary_file();
    return false;
  }
  w.m_nTotalDataCount = w.SegmentCount(w.m_nImageSize);
  w.LogFilePathAndSize();
  return true;
}

}  // namespace

int CUpgradeWorker::check_boot_kind() { return static_cast<int>(BootKindRule(m_bspBinary, m_bspTarget)); }

void CUpgradeWorker::report_bsp_mismatch() {
  const int message = BootKindMismatchMessage(m_bspBinary, m_bspTarget);
  if (message != 0) PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, message);
}

bool CUpgradeWorker::check_boot_version() {
  const BootVersionDecision decision = BootVersionRule(m_bspBinary, m_bspTarget, m_current_rom_type, m_bBootDone != 0);
  if (decision.step == BootVersionStep::Same) return true;
  LogInfo(kRed, "Binary[BootVer]=%d\tTarget[BootVer]=%d\n", m_bspBinary.boot_version, m_bspTarget.boot_version);
  if (decision.step == BootVersionStep::Accept) return true;
  if (decision.step == BootVersionStep::InsertBootloader && InsertBootloaderImage(false)) {
    return TakeInsertedBootloader(*this);
  }
  TellCompatNote(decision.note);
  return false;
}

bool CUpgradeWorker::check_bsp_version() {
  if (IdentifyWithoutImage()) return true;
  BspFlags flags;
  flags.forceBootloader = m_bForceBootUpgrade == 1;
  flags.bootloaderWritten = m_bBootDone != 0;
  flags.fromPackage = m_bFromPackage == 1;
  flags.deviceEmergency = m_verInfo[VER_TARGET].emergency;
  const BspDecision decision = BspRule(m_bspBinary, m_bspTarget, flags);
  switch (decision.step) {
    case BspStep::Accept:
      TellCompatNote(decision.note);  // the forced bootloader's line
      return true;
    case BspStep::InsertBootloader:
      if (!InsertBootloaderImage(true)) return false;
      return TakeInsertedBootloader(*this);
    case BspStep::CompareBootVersions:
      return check_boot_version();
    case BspStep::KindMismatch:
      report_bsp_mismatch();
      return false;
    case BspStep::Refuse:
      break;
  }
  TellCompatNote(decision.note);
  return false;
}

}  // namespace corva
