// The BT/Wi-Fi module version check, before the module upgrade and after it.
#include "engine/upgrade_worker.h"
#include "firmware/version_texts.h"

namespace corva {

namespace {

constexpr int kBefore = 1;
constexpr int kAfter = 2;

// -1, 0 or 1 as the package's version is older, equal or newer, number by number, unsigned.
int CompareVersions(const ver_info_s& a, const ver_info_s& b) {
  const uint32_t left[3] = {static_cast<uint32_t>(a.major), static_cast<uint32_t>(a.minor), static_cast<uint32_t>(a.third)};
  const uint32_t right[3] = {static_cast<uint32_t>(b.major), static_cast<uint32_t>(b.minor), static_cast<uint32_t>(b.third)};
  // The first number that differs decides, and later ones are not looked at: package 2.1.9 against
  // device 2.2.0 stops at the second number and gives -1.
  for (int i = 0; i < 3; ++i) {
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
  }
  return 0;
}

}  // namespace

// The same call answers two questions. With 1 it tells whether the module should be written, with
// 2 whether the device now reports the package's version. Any other value fails without a log
// line.
bool CUpgradeWorker::check_bt_ver(int which) {
  if (which != kBefore && which != kAfter) return false;
  const ver_info_s& package = m_btVerInfo[BT_VER_BINARY];
  const ver_info_s& device = m_btVerInfo[which == kBefore ? BT_VER_BEFORE : BT_VER_AFTER];
  // An unknown version fails in both phases, and since this comes before the force flag is read,
  // forcing does not get past it. When both are unknown, both lines are logged.
  if (!package.valid || !device.valid) {
    if (!package.valid) WriteLog("Binary BT version is unknown\n", kRed, LOG_KIND_INFO);
    if (!device.valid) {
      WriteLog(which == kBefore ? "Target Binary BT version is unknown[BEFORE]\n"
                                : "Target Binary BT version is unknown[AFTER]\n",
               kRed, LOG_KIND_INFO);
    }
    return false;
  }
  LogInfo(kRed, kBinaryBtVerFormat, package.major, package.minor, package.third);
  LogInfo(kRed, which == kBefore ? kBeforeBtVerFormat : kAfterBtVerFormat, device.major, device.minor, device.third);
  const int order = CompareVersions(package, device);
  // After the upgrade only equality counts: package 1.2.3 against device 1.2.4 fails although the
  // device is newer.
  if (which == kAfter) {
    if (order == 0) {
      WriteLog("check_bt_ver return TRUE\n", kRed, LOG_KIND_INFO);
      return true;
    }
    WriteLog("check_bt_ver return FALSE\n", kRed, LOG_KIND_INFO);
    return false;
  }
  // Forcing or a mode change lets an equal or older package version through as well.
  if (m_bForceBtWifiUpgrade == 1 || m_bModeChange) return true;
  if (order > 0) return true;
  if (order < 0) return false;
  WriteLog("Check the same version number between RM5200 and BINARY\n Do not re-run the upgrade to the same version\n",
           kRed, LOG_KIND_INFO);
  return false;
}

}  // namespace corva
