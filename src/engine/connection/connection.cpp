// The engine's side of the serial link: the port search, the connection to the known port, and
// every notification of the serial port.
#include "engine/upgrade_worker.h"
#include "serial/connection_rules.h"

namespace corva {

// Both counters go through the rule together with the current rate and are stored back together.
// The rounds then help com_port_test choose its next attempt.
void CUpgradeWorker::CountHighBaudAttempt() {
  const HighBaudCount count = CountHighBaudTry({m_nHighBaudTries, m_nHighBaudRounds}, m_nBaudRate);
  m_nHighBaudTries = count.tries;
  m_nHighBaudRounds = count.rounds;
}

// Makes one search attempt per call and does not wait for it: the outcome of the open comes back
// to OnPortControl as PORT_OPEN_RESULT. The attempt number m_nCurConnectRetry picks the port and
// rate, and a failed open moves it on there.
void CUpgradeWorker::com_port_test() {
  LogInfo(kBlack, "com_port_test() - WM_USER_PROG_PROC occur[%d]\n", m_nCurConnectRetry);
  PostToMain(WM_USER_PROG_PROC, 0, m_nCurConnectRetry);
  const SearchAttempt next =
      NextSearchAttempt(m_portInfo, m_comport_count, m_nCurConnectRetry, m_nHighBaudRounds, FastProfile());
  switch (next.step) {
    case SearchStep::Exhausted:
      EndPortSearch();
      return;
    case SearchStep::Settled:
      // Every port is found or has had all its attempts: more attempts cannot change the outcome.
      LogInfo(kBlack, "Every candidate port is found or has had its attempts: the search ends now\n");
      EndPortSearch();
      return;
    case SearchStep::Probe:
      break;
  }
  m_nBaudRate = next.baudRate;
  LogInfo(kBlack, "%d = m_nCurConnectRetry:[%d] m_comport_count:[%d] \n", m_nBaudRate, m_nCurConnectRetry,
          m_comport_count);
  // Name and rate are kept in members because OnPortControl logs them, and picks its follow-up by
  // the rate, when the result arrives.
  m_strPortName = m_portInfo[next.portIndex].port_name;
  LogInfo(kBlack, "TRY %s\n", m_strPortName.c_str());
  m_com.PortOpen(m_strPortName, m_nBaudRate, 8, "NONE", 1);
}

// Closes the search and connects only if exactly one port answered. With none or several, the run
// ends with the message SettleSearch chose.
void CUpgradeWorker::EndPortSearch() {
  KillEngineTimer(IDT_WAIT_COM_RESTORE);
  KillEngineTimer(IDT_PORT_SEARCH);
  LogInfo(kBlack, "port search complete\n");
  // From here on OnPortControl treats open results as those of a known port: it stops counting
  // search attempts and arms IDT_CONNECT_RESPONSE instead of the search timers.
  m_bPortKnown = 1;
  const SearchEnd end = SettleSearch(m_portInfo);
  if (end.found > 0) {
    m_nBaudRate = m_portInfo[end.chosen].baud_rate;
    m_strPortName = m_portInfo[end.chosen].port_name;
  }
  // Cleared only after SettleSearch has had the list and the chosen port's name and rate are
  // copied.
  for (auto& port : m_portInfo) port.found = 0;
  if (end.found == 1) {
    // The search may have left a port open; it is closed before ConnectKnownPort opens the chosen
    // one.
    if (m_com.IsOpen()) {
      m_com.PortClose();
      LogPortClosed();
    }
    ConnectKnownPort();
    return;
  }
  LogInfo(kBlack, "crv_plus_count = [%d]\n", end.found);
  Disconnect(end.messageId);
}

void CUpgradeWorker::ConnectKnownPort() {
  if (m_nAtRetransmit == kAtRetransmitLimit) {
    KillEngineTimer(IDT_CONNECT_RESPONSE);
    LogInfo(kBlack, "AT reTranmit Counter overflow\n");
    LogInfo(kBlack, "Upgrade procedure fail..\n");
    m_nAtRetransmit = 0;
    Disconnect(IDS_CONNECTION_FAIL);
    return;
  }
  // Alternate the two rates, whatever the search or the user gave. While the dock switches into
  // its loader, the fast profile starts with the rate that loader speaks.
  const bool switching = m_nAtState == 10 || m_nAtState == 11;
  const KnownPortReopen reopen = KnownPortReopenFor(m_nAtRetransmit, m_nUntriedReopens, FastProfile(), switching,
                                                    SwitchingLoader(switching, m_current_rom_type));
  m_nBaudRate = reopen.baudRate;
  m_nLowRateTriesOwed = reopen.otherRateOwed ? 2 : 0;
  if (reopen.otherRateOwed) {
    LogInfo(kBlack, "Reopening at %d first, the rate of the loader the dock switches into\n", m_nBaudRate);
  }
  m_com.PortOpen(m_strPortName, m_nBaudRate, 8, "NONE", 1);
}

// Starts the wait for a port that dropped off the bus. The wait ends in OnDeviceChange, which
// clears m_bWaitReconnect, stops the deadline timer and calls ConnectKnownPort when the port is
// back.
void CUpgradeWorker::AwaitLostPort() {
  const LostPortWait wait = WaitForLostPort(m_nAtState, m_bBinaryMode != 0, LostBetweenImages());
  if (!wait.wait || m_bWaitReconnect) return;  // already waited for (after "AT+UPAPP\r")
  LogInfo(kRed, "[WAIT_PORT_CONNECT] %s lost in state %d, waiting for it\n", m_strPortName.c_str(), m_nAtState);
  m_bWaitReconnect = 1;
  if (wait.stopReopens) {
    // Both timers belong to reopening the port; left running, they could act on a port that is
    // still absent.
    KillEngineTimer(IDT_CONNECT_RESPONSE);
    KillEngineTimer(IDT_WAIT_COM_RESTORE);
  }
  if (wait.connectDeadline) SetEngineTimer(IDT_CORVADOCK_CONNECT_TIMER);
}

// Asked by a timer before it writes; true only if the port can be written now. On false the caller
// must write nothing: the port is being waited for, or a reopen has just been started here.
bool CUpgradeWorker::PortReadyForTimerWrite() {
  // Either timer running means a reopen is already on its way, which the rule has to know before
  // it asks for another.
  const bool reopenPending = IsEngineTimerRunning(IDT_CONNECT_RESPONSE) || IsEngineTimerRunning(IDT_WAIT_COM_RESTORE);
  switch (PortActionForTimer(m_com.IsOpen(), m_bWaitReconnect != 0, reopenPending)) {
    case TimerPortAction::Write:
      return true;
    case TimerPortAction::SkipWrite:
      LogInfo(kBlack, "%s port closed: nothing written, its return is waited for\n", m_strPortName.c_str());
      return false;
    case TimerPortAction::Reopen:
      LogInfo(kBlack, "%s port closed: reopened instead of written\n", m_strPortName.c_str());
      ConnectKnownPort();
      return false;
  }
  return false;
}

void CUpgradeWorker::OnPortControl(uint32_t subCode, intptr_t value) {
  switch (subCode) {
    case PORT_OPEN_RESULT: {
      const int error = static_cast<int>(value);
      if (error != 0) {
        LogInfo(kBlack, "%s , baud[%d] Port Open fail err-code[%d]\n", m_strPortName.c_str(), m_nBaudRate, error);
        const platform::PortOpenFailure failure = platform::OpenFailureOf(error);
        if (const int refusal = ChosenPortRefusal(failure, m_bPortSelected == 1 && m_bPortChosenByUser == 1,
                                                  m_bDockReported == 1,
                                                  m_nAtState == 10 || m_nAtState == 11)) {
          LogInfo(kRed, "%s cannot be used (%s): the run ends without retries\n", m_strPortName.c_str(),
                  platform::PortOpenFailureName(failure));
          if (m_com.PortClose()) LogPortClosed();
          Disconnect(refusal);
          return;
        }
        if (m_nAtState == 10 || m_nAtState == 11) ++m_nUntriedReopens;
        if (m_bPortKnown == 0) {
          PostToMain(WM_USER_PROG_PROC, 0, m_nCurConnectRetry);
          ++m_nCurConnectRetry;
          LogInfo(kBlack, "WM_PORT_OPEN_CONTROL - WM_USER_PROG_PROC 1 occur[%d]\n", m_nCurConnectRetry);
        }
        if (m_com.PortClose()) {
          LogPortClosed();
        } else {
          LogInfo(kBlack, "PORT close fail\n");
        }
        SetEngineTimer(m_bPortKnown ? IDT_CONNECT_RESPONSE : IDT_WAIT_COM_RESTORE);
        return;
      }
      LogInfo(kBlack, "%s , baud[%d] Port Open Success\n", m_strPortName.c_str(), m_nBaudRate);
      const bool switching = m_nAtState == 10 || m_nAtState == 11;
      const OpenFollowUp followUp = AfterPortOpened(switching, m_bPortKnown != 0, m_nBaudRate);
      if (followUp == OpenFollowUp::RepeatLoaderSwitch) {
        // The port came back while the device switches into its loader: ask again.
        m_nAtState = 10;
        m_nReopenSwitchRate = m_nBaudRate;
        if (m_current_rom_type == APP_ROM_TYPE) {
          SendCommand(kCmdUpApp);
          SetEngineTimer(IDT_BOOT_LOADER_TIMER_TEMP, kBootLoaderUpAppMs);
        } else {
          SendCommand(kCmdUpBoot);
          SetEngineTimer(IDT_BOOT_LOADER_TIMER_TEMP, kBootLoaderUpBootMs);
        }
        return;
      }
      if (AwaitsLostPort(m_nAtState, m_bBinaryMode != 0, false) && m_nAtState > 9) {
        // The port came back in the module's dialogue: the dialogue starts over from the probe
        // in text, and the module's timers of the dialogue left behind stop.
        KillEngineTimer(IDT_RM5200_VERSION_TIMER);
        KillEngineTimer(IDT_RM5200_LOADER_TIMER);
        KillEngineTimer(IDT_BT_BAUD_RATE_CHANGE);
        KillEngineTimer(IDT_WUPGSTART_RESPONSE);
        m_bBinaryMode = 0;
      }
      SendCommand(followUp == OpenFollowUp::ProbeEchoOff ? kCmdAte0Probe : kCmdAt);
      m_nAtState = 0;
      SetEngineTimer(m_bPortKnown ? IDT_CONNECT_RESPONSE : IDT_PORT_SEARCH);
      return;
    }

    case PORT_RX_DATA:
      DispatchReceived();
      return;

    case PORT_DSR_CHANGE:
      if (value == DSR_ON || m_nAtState == 10 || m_nAtState == 11) return;
      // The cable is gone.
      m_com.SuspendNotifications();
      services_.frontEnd.ShowMessageBox("Cable connection lost!\n Turn off and on modem and Retry again", "Warning",
                                        BoxIcon::Warning, false);
      KillEngineTimer(IDT_SETUP_RESPONSE);
      KillEngineTimer(IDT_WRITE_RESPONSE);
      KillEngineTimer(IDT_FINISH_RESPONSE);
      LogInfo(kRed, "Connection Cable is deleted\r\n");
      m_nAtState = 0;
      m_bBinaryMode = 0;
      m_nCurDataCount = 0;
      m_nRetransmitCount = 0;
      m_nCurConnectRetry = 0;
      Disconnect(0);
      return;

    case PORT_CTS_CHANGE:
      LogInfo(kRed, "%s\n", value == CTS_ON ? "CTS_ON" : "CTS_OFF");
      return;

    case PORT_COMM_ERROR:
      switch (MeaningOfCommError(value == platform::kCommErrorDeviceGone, AwaitsLostPort(m_nAtState, m_bBinaryMode != 0, LostBetweenImages()),
                                 m_com.m_nRxMode == RX_MODE_FRAME, m_nCurDataCount, m_nTotalDataCount)) {
        case CommErrorMeaning::DeviceGoneWhileSwitching: {
          // The device dropped off the bus while switching into its loader, or in the module's
          // dialogue; it comes back later, and is waited for as often as it drops.
          int which;
          if (m_com.IsOpen()) {
            if (!m_com.PortClose()) {
              LogInfo(kBlack, "PORT close fail\n");
              return;
            }
            which = 1;
          } else {
            which = 2;
          }
          ++m_nMpuResetCount;
          LogInfo(kBlack, "%d mpu_reset detect, retry [%s] port open [%d]\n", which, m_strPortName.c_str(),
                  m_nBaudRate);
          if (m_nMpuResetCount > kMpuResetLimit) {
            Disconnect(m_current_rom_type == BOOT_ROM_TYPE ? IDS_BOOT_UPGRADE_FAIL : IDS_UPGRADE_FAIL);
            return;
          }
          AwaitLostPort();
          return;
        }
        case CommErrorMeaning::DownloadBroken: {
          // The USB link broke during a download.
          const ver_info_s& target = m_verInfo[VER_TARGET];
          Disconnect(UsbErrorMessage(target.wifi, target.from == FROM_PLM));
          return;
        }
        case CommErrorMeaning::None:
          return;
      }
      return;

    default:
      return;
  }
}

void CUpgradeWorker::DispatchReceived() {
  m_com.AcknowledgeRxData();
  // At most 20 lines or units a notification, so one burst cannot hold the engine for long.
  for (int round = 0; round < 20; ++round) {
    // The mode is read anew in each round, so a line whose handling switches the port to frames
    // takes effect on the very next read.
    if (m_com.m_nRxMode == RX_MODE_TEXT) {
      const int length = m_com.GetLine(m_lineBuffer.data());
      if (length <= 0) break;
      OnAtResponse(m_lineBuffer.data(), length);
    } else {
      const int length = m_com.GetFrameUnit(m_unitBuffer.data());
      if (length <= 0) break;
      // Outside binary mode a unit is still read but goes no further.
      if (m_bBinaryMode) RxDispatch(m_unitBuffer.data(), length);
    }
  }
}

}  // namespace corva
