#include "ui_common/outcome_rules.h"

#include "firmware/rom_types.h"
#include "strings/string_ids.h"
#include "strings/string_table.h"

namespace corva {

OutcomeClass OutcomeClassOfMessage(int id) {
  switch (id) {
    case IDS_UPGRADE_COMPLETE_2: case IDS_BOOT_UPGRADE_COMPLETE: case IDS_UPGRADE_COMPLETE_REBOOT:
    case IDS_UPGRADE_COMPLETE_REBOOT_318VK:
      return OutcomeClass::Success;
    case IDS_CORVADOCK_NOT_FOUND: case IDS_MULTIPLE_CORVADOCK: case IDS_CONNECTION_FAIL: case 201: case 222:
      return OutcomeClass::NoDevice;
    case IDS_BOOT_UPGRADE_FAIL: case IDS_UPGRADE_FAIL: case IDS_BTWIFI_UPGRADE_FAIL: case IDS_UPGRADE_FAILED:
    case IDS_USB_ERROR_WIFI: case IDS_USB_ERROR_PLM: case IDS_USB_ERROR: case IDS_BTWIFI_ERROR:
    case IDS_BTWIFI_ERROR_PLM: case IDS_WUPGSTART_ERROR: case IDS_WUPGSTART_ERROR_PLM:
      return OutcomeClass::WriteFailed;
    default:
      return OutcomeClass::Refused;
  }
}

OutcomeClass OutcomeClassOfRun(const RunEndFacts& f) {
  const OutcomeClass byMessage = OutcomeClassOfMessage(f.messageId);
  if (f.state == RunEndState::Stopped) return f.switchSent ? OutcomeClass::WriteFailed : OutcomeClass::Refused;
  if (byMessage == OutcomeClass::Success) return OutcomeClass::Success;
  if (f.switchSent) return OutcomeClass::WriteFailed;
  if (f.state == RunEndState::IdentifyOnly && f.messageId == 0) {
    return f.reported ? OutcomeClass::Success : OutcomeClass::Refused;
  }
  return byMessage;
}

const char* StoppedOutcomeText(OutcomeClass outcome) {
  return outcome == OutcomeClass::WriteFailed ? "stopped while writing" : "stopped before writing";
}

std::string OutcomeTextWithoutMessage(OutcomeClass outcome, const std::string& lastNotice) {
  if (!lastNotice.empty()) return lastNotice;
  return outcome == OutcomeClass::WriteFailed ? "failed while writing" : "";
}

std::string UpToDateText(const DockReport& report) {
  std::string images;
  for (const ImagePlan& image : report.plan) {
    if (image.action == PlanAction::NotReached) continue;
    if (image.action != PlanAction::UpToDate) return {};
    if (!images.empty()) images += ", ";
    images += ImageKindName(image.romType);
    if (!image.newVersion.empty()) images += " " + image.newVersion;
  }
  return images.empty() ? std::string() : "nothing written: the dock already runs " + images;
}

std::string OutcomeTextOfRun(const RunEndFacts& facts, const std::string& lastNotice, const DockReport* report) {
  const OutcomeClass outcome = OutcomeClassOfRun(facts);
  if (facts.state == RunEndState::Stopped) return StoppedOutcomeText(outcome);
  if (facts.messageId != 0) return OneLine(MessageText(facts.messageId));
  if (std::string text = OutcomeTextWithoutMessage(outcome, lastNotice); !text.empty()) return text;
  if (report) {
    if (std::string text = UpToDateText(*report); !text.empty()) return text;
  }
  if (facts.state == RunEndState::IdentifyOnly && outcome == OutcomeClass::Success) return "dock identified, nothing written";
  return "nothing written";
}

}  // namespace corva
