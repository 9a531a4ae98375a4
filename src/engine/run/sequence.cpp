// The order of the images of one run: module package, bootloader, stack. InsertModuleImage puts
// the module in front; do_next_sequence moves the run on after an image, with the wait for the
// device to come back after its reboot.
#include "engine/upgrade_worker.h"

namespace corva {

uint8_t CUpgradeWorker::InsertModuleImage() {
  if (m_nRm5200Index == -1) return 0;
  m_bNextSequence = 1;
  m_pcBinaryFile = m_pcZipBinaryFile[m_nRm5200Index];
  m_nImageSize = m_imageEntries[m_nRm5200Index].size;
  // The module may stand first already: the identity dialogue ran again after the port was lost
  // in the middle of the module flow, or the module follows a stack written in EMERGENCY mode.
  // Shifting the queue once more would put the module in the place of the image behind it.
  if (m_current_rom_type != RM5200_ROM_TYPE) {
    m_after_next_rom_type = m_next_rom_type;
    m_next_rom_type = m_current_rom_type;
    m_current_rom_type = RM5200_ROM_TYPE;
  }
  m_nTotalDataCount = SegmentCount(m_nImageSize);
  LogInfo(kRed, "appropriate BT/WiFi image found");
  return 1;
}

void CUpgradeWorker::do_next_sequence() {
  int entry = -1;
  switch (m_next_rom_type) {
    case APP_ROM_TYPE:
      if (m_nAppIndex == -1) {
        Disconnect(IDS_NO_STACK_IMAGE);
        return;
      }
      m_bWaitReconnect = 1;
      entry = m_nAppIndex;
      break;
    case BOOT_ROM_TYPE:
      if (m_nBootIndex == -1) {
        Disconnect(IDS_NO_BOOT_IMAGE);
        return;
      }
      if (m_current_rom_type == APP_ROM_TYPE) m_bWaitReconnect = 1;
      entry = m_nBootIndex;
      break;
    case RM5200_ROM_TYPE:
      if (m_nRm5200Index == -1) {
        Disconnect(IDS_NO_RM5200_IMAGE);
        return;
      }
      m_bWaitReconnect = 1;
      entry = m_nRm5200Index;
      break;
    default:
      // Nothing follows.
      if (m_current_rom_type == RM5200_ROM_TYPE) SendCommand(kCmdRebootAfterModule);
      Disconnect(IDS_UPGRADE_COMPLETE_2);
      return;
  }
  const bool moduleFollows = m_next_rom_type == RM5200_ROM_TYPE;
  LogInfo(kBlack, "WM_USER_STATIC_LOG_CTRL IDS_SECOND_INIT_IN_PROGRESS occur\n");
  PostToMain(WM_USER_STATIC_LOG_CTRL, 0, IDS_SECOND_INIT_IN_PROGRESS);
  m_pcBinaryFile = m_pcZipBinaryFile[entry];
  m_nImageSize = m_imageEntries[entry].size;
  m_next_rom_type = m_after_next_rom_type;
  LogInfo(kBlack, "m_next_rom_type : %s\n", RomTypeName(m_next_rom_type));
  m_after_next_rom_type = UNKNOWN_ROM_TYPE;
  if (m_next_rom_type == UNKNOWN_ROM_TYPE) m_bNextSequence = 0;
  if (moduleFollows) m_current_rom_type = RM5200_ROM_TYPE;

  m_bBinaryMode = 0;
  m_nAtState = 0;
  m_nCurDataCount = 0;

  if (m_current_rom_type != RM5200_ROM_TYPE) {
    // A bootloader or stack image has just been written; the device reboots into it.
    if (!ChkBinaryImage()) {
      free_binary_file();
      LogInfo(kRed, "ChkBinaryImage return FALSE\n");
      return;
    }
    m_nTotalDataCount = SegmentCount(m_nImageSize);
    LogFilePathAndSize();
    PrepareNextDownload();
    LogInfo(kBlack, "WM_USER_PROG_SETUP m_nTotalDataCount UPGRADE_PART occur\n");
    m_bPortKnown = 1;
    PostToMain(WM_USER_PROG_SETUP, m_nTotalDataCount, UPGRADE_PART);
    SetEngineTimer(IDT_CORVADOCK_CONNECT_TIMER);
    return;
  }

  if (m_verInfo[VER_TARGET].emergency) {
    // The module follows the stack written in EMERGENCY mode, after the device is back.
    m_bEmergencyModuleDone = 1;
    m_nTotalDataCount = SegmentCount(m_nImageSize);
    LogFileSize();
    PrepareNextDownload();
    m_nBaudRate = 115200;
    m_bPortKnown = 1;
    LogInfo(kBlack, "WM_USER_PROG_SETUP m_nTotalDataCount UPGRADE_PART occur\n");
    PostToMain(WM_USER_PROG_SETUP, m_nTotalDataCount, UPGRADE_PART);
    m_bWaitReconnect = 1;
    SetEngineTimer(IDT_CORVADOCK_CONNECT_TIMER);
    return;
  }

  // The module has been upgraded and verified; the device stays connected and the loader switch
  // for the next image follows at once.
  if (!ChkBinaryImage()) {
    free_binary_file();
    LogInfo(kRed, "ChkBinaryImage return FALSE\n");
    return;
  }
  m_nTotalDataCount = SegmentCount(m_nImageSize);
  LogFilePathAndSize();
  m_nSentBytes = 0;
  m_nSegmentLength = 0;
  LogInfo(kBlack, "WM_USER_PROG_SETUP m_nTotalDataCount UPGRADE_PART occur\n");
  m_bPortKnown = 1;
  PostToMain(WM_USER_PROG_SETUP, m_nTotalDataCount, UPGRADE_PART);
  m_nAtState = 10;
  if (!SendLoaderSwitchCommand()) {
    LogInfo(kRed, "Wrong m_current_rom_type value [%d]\n", m_current_rom_type);
    Disconnect(IDS_UPGRADE_FAILED);
  }
}

void CUpgradeWorker::PrepareNextDownload() {
  m_nLowRateTriesOwed = 0;  // owed only to the switch whose port was reopened
  m_nUntriedReopens = 0;
  m_nReopenSwitchRate = 0;
  m_nSentBytes = 0;
  m_nSegmentLength = 0;
  m_com.PortReset();
  m_com.SetNotifyTarget(this);
}

}  // namespace corva
