// The BT/Wi-Fi module version check, before the module upgrade and after it. The rule is
// compat/module_rules.h; this member logs the versions and what it decided.
#include "compat/module_rules.h"
#include "engine/upgrade_worker.h"
#include "firmware/version_texts.h"

namespace corva {

namespace {

constexpr int kBefore = 1;
constexpr int kAfter = 2;

}  // namespace

bool CUpgradeWorker::check_bt_ver(int which) {
  if (which != kBefore && which != kAfter) return false;
  const ver_info_s& package = m_btVerInfo[BT_VER_BINARY];
  const ver_info_s& device = m_btVerInfo[which == kBefore ? BT_VER_BEFORE : BT_VER_AFTER];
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
  const ModuleVersionDecision decision =
      ModuleVersionRule(package, device, which == kAfter, m_bForceBtWifiUpgrade == 1 || m_bModeChange);
  if (decision.log) WriteLog(decision.log, kRed, LOG_KIND_INFO);
  return decision.pass;
}

}  // namespace corva
