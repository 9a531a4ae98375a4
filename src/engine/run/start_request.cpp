// WM_USER_START_UPGRADE: the one request that begins a run. It loads the firmware, chooses the
// first image, prepares the progress display and opens the chosen port or starts the search.
#include "engine/upgrade_worker.h"

namespace corva {

void CUpgradeWorker::OnStartUpgrade(intptr_t lParam) {
  // Nothing of an earlier run may steer this one: it starts with the identity dialogue, whatever
  // the last run left behind.
  ResetRunState();
  m_bForceBtWifiUpgrade = (lParam & START_FORCE_BT_WIFI) ? 1 : 0;
  m_bForceStackUpgrade = (lParam & START_FORCE_STACK) ? 1 : 0;
  m_bForceBootUpgrade = (lParam & START_FORCE_BOOT) ? 1 : 0;
  m_bIdentifyOnly = (lParam & START_IDENTIFY_ONLY) ? 1 : 0;
  m_nBaudRate = m_nSelectedBaudRate;
  m_connectionProfile = m_profileChoice ? *m_profileChoice : ReadConnectionProfile(services_.settings);
  PostToMain(WM_USER_BTN_CTRL, BTN_DISABLE, 0);
  FreePackageImages();
  LogInfo(kRed, "Start Btn press\n");
  m_bFromPackage = 0;
  if (FastProfile()) LogInfo(kBlack, "Connection profile: fast\n");

  if (IdentifyWithoutImage()) {
    LogInfo(kRed, "Identify only, no firmware file\n");
  } else if (!LoadStartImages()) {
    return;
  }

  m_nTotalDataCount = SegmentCount(m_nImageSize);
  LogFilePathAndSize();
  PrepareNextDownload();
  LogInfo(kBlack, "WM_USER_STATIC_LOG_CTRL IDS_INIT_IN_PROGRESS occur\n");
  PostToMain(WM_USER_STATIC_LOG_CTRL, 0, IDS_INIT_IN_PROGRESS);

  if (m_bPortSelected == 1) {
    m_bPortKnown = 1;
    LogInfo(kBlack, "WM_USER_PROG_SETUP UPGRADE_PART occur[%d]\n", m_nTotalDataCount);
    PostToMain(WM_USER_PROG_SETUP, m_nTotalDataCount, UPGRADE_PART);
    ConnectKnownPort();
    return;
  }
  m_comport_count = SearchComPorts();
  LogInfo(kBlack, "WM_USER_PROG_SETUP CHECK_COM_PORT_PART occur[%d]\n", m_comport_count);
  PostToMain(WM_USER_PROG_SETUP, static_cast<uintptr_t>(m_comport_count), CHECK_COM_PORT_PART);
  com_port_test();
}

}  // namespace corva
