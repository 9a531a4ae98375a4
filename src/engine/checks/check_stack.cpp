// Stack and product compatibility: whether the image's stack may replace the device's. The rules
// are compat/stack_rules.h; these members apply them to the run and tell the user.
#include "compat/stack_rules.h"
#include "engine/upgrade_worker.h"
#include "strings/string_ids.h"

namespace corva {

// Carries out a note from any of the rules, the bootloader ones included. The two halves are
// independent: id 0 posts nothing and a null log writes nothing, so an empty note may be passed
// without a test.
void CUpgradeWorker::TellCompatNote(const CompatNote& note) {
  if (note.messageId != 0) PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, note.messageId);
  if (note.log) WriteLog(note.log, note.alert ? kRed : kBlack, LOG_KIND_INFO);
}

// Returns the CompatCell as an int, which check_stack_version casts back; the two must keep using
// the same enum.
int CUpgradeWorker::check_version_from_type() {
  const int32_t image = m_verInfo[VER_BINARY].from;
  const int32_t device = m_verInfo[VER_TARGET].from;
  LogInfo(kRed, "From[Binry/Target]: %s/%s", FromTypeName(image), FromTypeName(device));
  return static_cast<int>(EditionRule(image, device));
}

int CUpgradeWorker::check_version_prd_type() {
  const int32_t image = m_verInfo[VER_BINARY].prd_type;
  const int32_t device = m_verInfo[VER_TARGET].prd_type;
  if (ProductTypesNamed(image, device)) {
    LogInfo(kRed, "Prd_type[Binry/Target]: %s/%s", ProductTypeName(image), ProductTypeName(device));
  }
  // The device's Wi-Fi flag goes along because the rule refuses a voice-kind device whatever the
  // two types are.
  return static_cast<int>(ProductTypeRule(image, device, m_verInfo[VER_TARGET].wifi));
}

void CUpgradeWorker::report_target_product() {
  const CompatNote note = TargetProductRefusal(m_verInfo[VER_TARGET]);
  if (!note.log) return;
  WriteLog(note.log, kRed, LOG_KIND_INFO);
  PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, note.messageId);
}

bool CUpgradeWorker::check_version_number() {
  // A change of product may go to a lower version number, so nothing is compared and the user is
  // not asked.
  if (m_bModeChange) {
    WriteLog("Mode change is ongoing.. version check has been ignored\n", kBlack, LOG_KIND_INFO);
    return true;
  }
  const StackVersionOrder order = CompareStackVersions(m_verInfo[VER_BINARY], m_verInfo[VER_TARGET]);
  if (order == StackVersionOrder::Newer) return true;
  if (order != StackVersionOrder::Same) {
    TellCompatNote(StackVersionRefusal(order));
    return false;
  }
  // An identify-only run does not ask: it reports the stack as up to date.
  if (!m_bSameVersionChecked &&
      (m_bIdentifyOnly || services_.frontEnd.Confirm("", IDS_SAME_VERSION_QUESTION) != IDYES)) {
    // Stores the question's id as the reason for the refusal; unlike the other refusals here,
    // nothing is posted.
    m_nRefusalId = IDS_SAME_VERSION_QUESTION;
    WriteLog("동일 버전 사용자가 업그레이드 안하도록 요구", kRed, LOG_KIND_INFO);
    return false;
  }
  WriteLog("동일 버전, 사용자가 업그레이드 계속 요구", kRed, LOG_KIND_INFO);
  return true;
}

bool CUpgradeWorker::check_stack_version() {
  if (IdentifyWithoutImage()) {
    // Nothing to compare; a Meridox is still asked for its module's version.
    m_bBtQueryAllowed = m_verInfo[VER_TARGET].wifi ? 1 : 0;
    return true;
  }
  // Must precede the tables, since they read the edition and type of both records, which mean
  // something only when both are valid.
  const StackRecordsDecision records =
      StackRecordsRule(m_verInfo[VER_BINARY], m_verInfo[VER_TARGET], m_current_rom_type, m_bspTarget.boot_kind);
  if (records.step != StackRecordsStep::CompareTables) {
    TellCompatNote(records.note);
    if (records.moduleFollows) {
      // Queues the module image to follow this one, as the rule asked for an EMERGENCY dock.
      m_next_rom_type = RM5200_ROM_TYPE;
      m_bNextSequence = 1;
    }
    return records.step == StackRecordsStep::Accept;
  }
  switch (static_cast<CompatCell>(check_version_from_type())) {
    case CompatCell::SameKind:
      WriteLog("check_version_from_type HUA\n", kRed, LOG_KIND_INFO);
      break;
    case CompatCell::ModeChange:
      WriteLog("check_version_from_type HUAMC\n", kRed, LOG_KIND_INFO);
      m_bModeChange = 1;
      break;
    default:
      report_target_product();
      return false;
  }
  // Looked at only once the editions have passed; either table can refuse alone.
  switch (static_cast<CompatCell>(check_version_prd_type())) {
    case CompatCell::SameKind:
      WriteLog("check_version_prd_type HUA\n", kRed, LOG_KIND_INFO);
      break;
    case CompatCell::ModeChange:
      WriteLog("check_version_prd_type HUAMC\n", kRed, LOG_KIND_INFO);
      // Set before check_version_number, which then skips the comparison. The flag stays set after
      // this method returns, and check_bt_ver later hands it to the module rule in the same
      // argument as the forced module upgrade.
      m_bModeChange = 1;
      break;
    default:
      report_target_product();
      return false;
  }
  // Reached only when both tables have passed, so a version message is never posted for a product
  // that was refused.
  if (check_version_number()) return true;
  WriteLog("check_version_number false\n", kRed, LOG_KIND_INFO);
  return m_bModeChange != 0;
}

}  // namespace corva
