// The device's identity replies ("+GGMM:", the version line, "+CBCL: ", "+BTVER: ") and the
// legacy version text of a stack image, read into the version records. The parsers are
// firmware/identity_parsers.h and firmware/version_parsers.h; these members hand them the
// worker's records and log what they say.
#include <string>

#include "engine/upgrade_worker.h"
#include "firmware/identity_parsers.h"
#include "firmware/version_parsers.h"

namespace corva {

void CUpgradeWorker::set_target_stack(int number) {
  m_nTargetStackNumber = number;
  WriteLog(ApplyTargetStack(number, &m_verInfo[VER_TARGET]), kRed, LOG_KIND_INFO);
}

void CUpgradeWorker::check_build_date(int index) {
  if (index != VER_BINARY && index != VER_TARGET) return;
  CheckBuildDate(&m_verInfo[index]);
}

bool CUpgradeWorker::parse_ggmm_resp(std::string_view raw) {
  const ModelReply reply = ParseModelReply(raw, &m_verInfo[VER_TARGET],
                                           [this](const std::string& line) { WriteLog(line, kRed, LOG_KIND_INFO); });
  if (reply.legacy) m_bLegacyGgmr = 1;
  if (reply.stackNumber) set_target_stack(*reply.stackNumber);
  return reply.ok;
}

bool CUpgradeWorker::parse_ggmr_resp(std::string_view raw, int index) {
  if (index != VER_BINARY && index != VER_TARGET) return false;
  return ParseVersionText(raw, &m_verInfo[index], [this](const std::string& line) { WriteLog(line, kRed, LOG_KIND_INFO); });
}

bool CUpgradeWorker::new_parse_ggmr_resp(std::string_view raw) {
  return ParseVersionReply(raw, &m_verInfo[VER_TARGET],
                           [this](const std::string& line) { WriteLog(line, kRed, LOG_KIND_INFO); });
}

bool CUpgradeWorker::parse_btver_resp(std::string_view raw, int index) {
  if (index < BT_VER_BINARY || index > BT_VER_AFTER || raw.data() == nullptr) return false;
  return ParseModuleVersionText(raw, &m_btVerInfo[index],
                                [this](const std::string& line) { WriteLog(line, kRed, LOG_KIND_INFO); });
}

bool CUpgradeWorker::parse_batt_check(std::string_view raw) {
  const BatteryReply reply =
      ParseBatteryReply(raw, [this](const std::string& line) { WriteLog(line, kRed, LOG_KIND_INFO); });
  if (reply.level >= 0) m_nBattLevel = reply.level;
  if (reply.usable) m_bBattLevelOk = 1;
  return reply.usable;
}

}  // namespace corva
