// The dock's report: what the identity dialogue found and what the run will do with each image,
// given to the front end once per run before the loader switch. An identify-only run ends there.
#include <string>

#include "engine/upgrade_worker.h"

namespace corva {

namespace {

std::string Dotted(int32_t a, int32_t b, int32_t c) {
  return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
}

std::string Version(const ver_info_s& v) {
  return v.valid && !v.emergency ? Dotted(v.major, v.minor, v.third) : std::string();
}

std::string Version(const bsp_info_s& b) { return b.valid ? Dotted(b.boot_version, b.minor, b.patch) : std::string(); }

}  // namespace

DockReport CUpgradeWorker::BuildDockReport(int stopId) const {
  DockReport r;
  r.port = m_strPortName;
  r.baud = m_nBaudRate;
  r.hardware = m_bspTarget.text;
  while (!r.hardware.empty() && (r.hardware.back() == '\r' || r.hardware.back() == '\n')) r.hardware.pop_back();
  for (int32_t c : m_bspTarget.model) {
    if (c > ' ' && c < 0x7f) r.model.push_back(static_cast<char>(c));
  }
  r.stackNumber = m_nTargetStackNumber;
  const ver_info_s& dock = m_verInfo[VER_TARGET];
  // The record joins the model reply and the version line; shown as one line.
  r.software = dock.text;
  while (!r.software.empty() && (r.software.back() == '\r' || r.software.back() == '\n')) r.software.pop_back();
  for (char& c : r.software) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  r.softwareVersion = Version(dock);
  r.emergency = dock.emergency;
  // The dialogue passes the manufacturer state (7) only on a matching identification.
  r.manufacturerMatched = m_nAtState >= 8;
  r.chargerChecked = m_nAtState == 9 || m_nAtState >= 10 || m_nAtState == 19 || m_nAtState == 16 ||
                     m_nAtState == 17;
  r.chargerConnected = m_bChargerConnected != 0;
  r.batteryLevel = m_nBattLevel;
  const ver_info_s& module = m_btVerInfo[BT_VER_BEFORE];
  if (module.valid) r.moduleVersion = Dotted(module.major, module.minor, module.third);
  r.identifyOnly = m_bIdentifyOnly != 0;
  // Made without a stop, the report comes right before the loader switch (StopBeforeLoaderSwitch).
  r.loaderSwitch = stopId == 0 && !r.identifyOnly;

  // The images in the order the run takes them. A stop refuses the image the checks were
  // judging (the module while its version is asked, else the first of the queue); the images
  // behind it are never reached.
  bool stopped = false;
  auto applyStop = [&](ImagePlan& p, bool judged) {
    if (stopId == 0) return;
    if (!stopped && judged) {
      // The dock already runs this version and the run stops without writing it.
      p.action = stopId == IDS_SAME_VERSION_QUESTION ? PlanAction::UpToDate : PlanAction::Refused;
      p.messageId = p.action == PlanAction::Refused ? stopId : 0;
      stopped = true;
    } else {
      p.action = PlanAction::NotReached;
    }
  };
  const bool askingModule = m_nAtState == 14 || m_nAtState == 15;
  const int32_t queue[3] = {m_current_rom_type, m_next_rom_type, m_after_next_rom_type};
  bool moduleQueued = false;
  for (int32_t kind : queue) moduleQueued = moduleQueued || kind == RM5200_ROM_TYPE;
  if (m_nRm5200Index != -1 && !moduleQueued && (stopId != 0 || module.valid)) {
    // The module is not queued when the run stops before its version was asked, or when the
    // dock already runs the package's module.
    ImagePlan p{RM5200_ROM_TYPE, PlanAction::UpToDate, r.moduleVersion, Version(m_btVerInfo[BT_VER_BINARY]), 0};
    applyStop(p, askingModule);
    r.plan.push_back(p);
  }
  bool bootQueued = false;
  for (int32_t kind : queue) bootQueued = bootQueued || kind == BOOT_ROM_TYPE;
  // A stop in the stack's checks comes before the package's bootloader is looked at: the report
  // says what is known of it (the dock runs the same version) rather than leaving it out.
  const bool bootUnchecked = stopId != 0 && !bootQueued && !m_bSameVersionChecked && m_nBootIndex >= 0;
  for (int32_t kind : queue) {
    if (kind == APP_ROM_TYPE && bootUnchecked) {
      const std::string dockBoot = Version(m_bspTarget);
      const std::string packageBoot = Version(m_bspEntries[m_nBootIndex]);
      const bool same = !dockBoot.empty() && dockBoot == packageBoot;
      r.plan.push_back({BOOT_ROM_TYPE, same ? PlanAction::UpToDate : PlanAction::NotReached, dockBoot, packageBoot, 0});
    }
    ImagePlan p;
    p.romType = kind;
    switch (kind) {
      case APP_ROM_TYPE:
        p.oldVersion = r.softwareVersion;
        p.newVersion = Version(m_verInfo[VER_BINARY]);
        p.modeChange = m_bModeChange != 0;
        break;
      case BOOT_ROM_TYPE:
        p.oldVersion = Version(m_bspTarget);
        p.newVersion = Version(m_current_rom_type == BOOT_ROM_TYPE || m_nBootIndex < 0 ? m_bspBinary
                                                                                        : m_bspEntries[m_nBootIndex]);
        break;
      case RM5200_ROM_TYPE:
        p.oldVersion = r.moduleVersion;
        p.newVersion = Version(m_btVerInfo[BT_VER_BINARY]);
        break;
      default:
        continue;
    }
    applyStop(p, true);
    r.plan.push_back(p);
  }
  return r;
}

void CUpgradeWorker::ReportDock(int stopId) {
  if (m_bDockReported) return;
  m_bDockReported = 1;
  const DockReport report = BuildDockReport(stopId);
  for (const ImagePlan& p : report.plan) {
    if (p.action == PlanAction::Write) {
      LogInfo(kBlack, "plan: %s %s -> %s\n", ImageKindName(p.romType), p.oldVersion.c_str(), p.newVersion.c_str());
    }
  }
  services_.frontEnd.DockIdentified(report);
}

void CUpgradeWorker::ReportDockOnStop(int messageId) {
  if (m_bDockReported || m_bBinaryMode || m_nAtState < 6 || !m_com.IsOpen()) return;
  if (!m_bspTarget.valid && !m_verInfo[VER_TARGET].valid && !m_verInfo[VER_TARGET].emergency) return;
  const int stopId = messageId != 0 ? messageId : m_nRefusalId;
  if (stopId == 0) return;
  ReportDock(stopId);
}

bool CUpgradeWorker::StopBeforeLoaderSwitch() {
  ReportDock(0);
  if (!m_bIdentifyOnly) return false;
  LogInfo(kRed, "Identify only: the dock is not switched into its loader\n");
  Disconnect(0);
  return true;
}

}  // namespace corva
