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
    case IDS_PORT_NOT_FOUND: case IDS_PORT_NOT_SERIAL: case IDS_PORT_IN_USE: case IDS_PORT_NO_PERMISSION:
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
  if (f.state == RunEndState::Ended && f.messageId == 0 && f.upToDate) return OutcomeClass::UpToDate;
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
  switch (outcome) {
    case OutcomeClass::Success: return "identified: nothing written";  // only an identify-only run succeeds without one
    case OutcomeClass::UpToDate: return "nothing written: the dock already runs the package's images";
    case OutcomeClass::Refused: return "stopped before writing: nothing was written";
    case OutcomeClass::NoDevice: return "no dock: nothing was written";
    case OutcomeClass::WriteFailed: return "failed while writing";
  }
  return "failed while writing";
}

bool ReportsUpToDate(const DockReport& report) {
  if (report.identifyOnly || report.loaderSwitch) return false;
  bool any = false;
  for (const ImagePlan& p : report.plan) {
    if (p.action == PlanAction::Write || p.action == PlanAction::Refused) return false;
    // Not reached, but known to differ (a newer bootloader behind the same stack): not up to date.
    const bool differs = !p.oldVersion.empty() && !p.newVersion.empty() && p.oldVersion != p.newVersion;
    if (p.action == PlanAction::NotReached && differs) return false;
    any = any || p.action == PlanAction::UpToDate;
  }
  return any;
}

std::string IdentifiedText(const DockReport& report) {
  std::string text, runs;
  for (const ImagePlan& p : report.plan) {
    if (p.action == PlanAction::Write) {
      text += (text.empty() ? "would write " : ", ") + std::string(ImageKindName(p.romType)) + " " + p.oldVersion +
              " -> " + p.newVersion;
    } else if (p.action == PlanAction::UpToDate) {
      runs += (runs.empty() ? "" : ", ") + std::string(ImageKindName(p.romType)) + " " + p.oldVersion;
    }
  }
  if (!text.empty()) return text;
  if (!runs.empty()) return "nothing to write: the dock already runs " + runs;
  return OutcomeTextWithoutMessage(OutcomeClass::Success, "");
}

std::string UpToDateText(const DockReport& report) {
  std::string runs, unchecked;
  for (const ImagePlan& p : report.plan) {
    const std::string kind = ImageKindName(p.romType);
    if (p.action == PlanAction::UpToDate) {
      runs += (runs.empty() ? "" : ", ") + kind + " " + (p.oldVersion.empty() ? p.newVersion : p.oldVersion);
    } else if (p.action == PlanAction::NotReached) {
      unchecked += (unchecked.empty() ? "" : ", ") + kind;
    }
  }
  std::string text = "nothing written: the dock already runs " + runs;
  if (!unchecked.empty()) text += " (not checked: " + unchecked + ")";
  return text;
}

std::string OutcomeText(OutcomeClass outcome, int messageId, const std::string& lastNotice, const DockReport* report) {
  if (messageId != 0) return OneLine(MessageText(messageId));
  if (outcome == OutcomeClass::UpToDate && report) return UpToDateText(*report);
  if (outcome == OutcomeClass::Success && report && report->identifyOnly) return IdentifiedText(*report);
  return OutcomeTextWithoutMessage(outcome, lastNotice);
}

std::string OutcomeTextOfRun(const RunEndFacts& facts, const std::string& lastNotice, const DockReport* report) {
  const OutcomeClass outcome = OutcomeClassOfRun(facts);
  if (facts.state == RunEndState::Stopped) return StoppedOutcomeText(outcome);
  return OutcomeText(outcome, facts.messageId, lastNotice, report);
}

}  // namespace corva
