// Disconnect: every run ends here, successful or not.
#include "engine/upgrade_worker.h"

namespace corva {

namespace {
// The order in which Disconnect stops the timers.
constexpr TimerId kDisconnectKillOrder[] = {
    IDT_BOOT_LOADER_TIMER_TEMP, IDT_CONNECT_RESPONSE,   IDT_WAIT_COM_RESTORE,    IDT_SETUP_RESPONSE,
    IDT_WRITE_RESPONSE,         IDT_PORT_SEARCH,        IDT_FINISH_RESPONSE,     IDT_WUPGSTART_RESPONSE,
    IDT_BT_BAUD_RATE_CHANGE,    IDT_RM5200_LOADER_TIMER, IDT_RM5200_VERSION_TIMER, IDT_CORVADOCK_CONNECT_TIMER,
};
}  // namespace

void CUpgradeWorker::LogPortClosed() { LogInfo(kBlack, "%s Port Closed\n", m_strPortName.c_str()); }

void CUpgradeWorker::Disconnect(int messageId) {
  ReportDockOnStop(messageId);
  if (m_com.IsOpen()) {
    if (m_com.PortClose()) {
      LogPortClosed();
      m_verInfo[VER_BINARY] = ver_info_s{};
      m_verInfo[VER_TARGET] = ver_info_s{};
    } else {
      LogInfo(kRed, "[%s] close fail", m_strPortName.c_str());
    }
  } else {
    // A link still opening (or hung up) is stopped too; nothing is logged for it.
    m_com.PortClose();
  }
  ClosePlainFile();
  m_firmware.reset();  // the bytes taken in at Start
  if (m_bBinaryBufferAllocated) {
    --m_nAllocCount;
    LogInfo(kRed, "[delete count][%d] Disconnect m_pcBinaryFile \n", m_nAllocCount);
    delete[] m_pcBinaryFile;
    m_pcBinaryFile = nullptr;
    m_bBinaryBufferAllocated = 0;
  }
  if (m_bRamdiskAllocated) {
    --m_nAllocCount;
    LogInfo(kRed, "[delete count][%d] Disconnect m_pcRamdiskFile \n", m_nAllocCount);
    delete[] m_pcRamdiskFile;
    m_pcRamdiskFile = nullptr;
    m_bRamdiskAllocated = 0;
  }
  FreePackageImages();
  InitWorkerState();  // with the dialogue state, whether or not the port was still open
  for (TimerId id : kDisconnectKillOrder) KillEngineTimer(id);
  LogInfo(kBlack, "Disconnect() : WM_USER_BTN_CTRL BTN_ENABLE occur[%d]\n", messageId);
  PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, messageId);
}

}  // namespace corva
