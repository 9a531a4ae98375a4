// The engine's side of the serial link: the port search, the connection to the known port, and
// every notification of the serial port.
#include "engine/upgrade_worker.h"
#include "serial/connection_choices.h"

namespace corva {

namespace {
constexpr int kHighBaudTriesPerRound = 3;
}  // namespace

// Only attempts at 460800 count, and three make a round. com_port_test stops once the rounds reach
// the number of ports: with 2 ports, six such attempts end the search even if the total is still
// below its limit of 12.
void CUpgradeWorker::CountHighBaudAttempt() {
  if (m_nBaudRate != 460800) return;
  if (++m_nHighBaudTries == kHighBaudTriesPerRound) {
    ++m_nHighBaudRounds;
    m_nHighBaudTries = 0;
  }
}

void CUpgradeWorker::com_port_test() {
  LogInfo(kBlack, "com_port_test() - WM_USER_PROG_PROC occur[%d]\n", m_nCurConnectRetry);
  PostToMain(WM_USER_PROG_PROC, 0, m_nCurConnectRetry);
  // Must stay ahead of the division and modulo below: with no candidate port the rounds are
  // already at their limit, so the search ends before anything is divided by zero.
  if (m_nCurConnectRetry == kSearchAttemptsPerPort * m_comport_count || m_nHighBaudRounds >= m_comport_count) {
    EndPortSearch();
    return;
  }
  if (FastProfile() && PortSearchSettled(m_portInfo, m_nCurConnectRetry)) {
    // Every port is found or has had all its attempts: more attempts cannot change the outcome.
    LogInfo(kBlack, "Every candidate port is found or has had its attempts: the search ends now\n");
    EndPortSearch();
    return;
  }
  // Every port at 115200, then every port at 460800, and so on.
  const int round = m_nCurConnectRetry / m_comport_count;
  // With 2 ports, attempt 3 is round 1 and index 1, so the second port opens at 460800; attempt 4
  // returns to the first port at 115200.
  m_nBaudRate = round % 2 == 0 ? 115200 : 460800;
  LogInfo(kBlack, "%d = m_nCurConnectRetry:[%d] m_comport_count:[%d] \n", m_nBaudRate, m_nCurConnectRetry,
          m_comport_count);
  m_strPortName = m_portInfo[static_cast<size_t>(m_nCurConnectRetry % m_comport_count)].port_name;
  LogInfo(kBlack, "TRY %s\n", m_strPortName.c_str());
  m_com.PortOpen(m_strPortName, m_nBaudRate, 8, "NONE", 1);
}

void CUpgradeWorker::EndPortSearch() {
  KillEngineTimer(IDT_WAIT_COM_RESTORE);
  KillEngineTimer(IDT_PORT_SEARCH);
  LogInfo(kBlack, "port search complete\n");
  m_bPortKnown = 1;
  int found = 0;
  for (auto& port : m_portInfo) {
    if (!port.found) continue;
    // Cleared while counting, so no mark is left for a later search. Name and rate end up as those
    // of the last port found, which matters only when it is the sole one; ConnectKnownPort then
    // sets the rate by its own alternation.
    port.found = 0;
    m_nBaudRate = port.baud_rate;
    m_strPortName = port.port_name;
    ++found;
  }
  if (found == 1) {
    if (m_com.IsOpen()) {
      m_com.PortClose();
      LogPortClosed();
    }
    ConnectKnownPort();
    return;
  }
  LogInfo(kBlack, "crv_plus_count = [%d]\n", found);
  Disconnect(found > 1 ? IDS_MULTIPLE_CORVADOCK : IDS_CORVADOCK_NOT_FOUND);
}

void CUpgradeWorker::ConnectKnownPort() {
  if (m_nAtRetransmit == kAtRetransmitLimit) {
    KillEngineTimer(IDT_CONNECT_RESPONSE);
    LogInfo(kBlack, "AT reTranmit Counter overflow\n");
    LogInfo(kBlack, "Upgrade procedure fail..\n");
    // Left at the limit, the counter would make the next call give up at once.
    m_nAtRetransmit = 0;
    Disconnect(IDS_CONNECTION_FAIL);
    return;
  }
  // Alternate the two rates, whatever the search or the user gave. While the dock switches into
  // its loader, the fast profile starts with the rate that loader speaks.
  const bool switching = m_nAtState == 10 || m_nAtState == 11;
  const LoaderKind loader = !switching                           ? LoaderKind::None
                            : m_current_rom_type == APP_ROM_TYPE  ? LoaderKind::Stack
                            : m_current_rom_type == BOOT_ROM_TYPE ? LoaderKind::Bootloader
                                                                  : LoaderKind::None;
  // A reopen that failed never put its rate to the test, so the fast profile leaves it out of the
  // count and offers that rate again. With m_nAtRetransmit 3 and one untried reopen, attempt is 2,
  // which is even and selects the loader's rate.
  const int attempt = FastProfile() && switching ? m_nAtRetransmit - m_nUntriedReopens : m_nAtRetransmit;
  m_nBaudRate = KnownPortAttemptRate(attempt, FastProfile(), LoaderLineRate(loader));
  // Cleared on each attempt, so the flag stands only after one that opens at 460800 for the stack
  // loader; odd attempts take 115200 and leave it at 0.
  m_bOtherLoaderRateOwed = 0;
  if (FastProfile() && loader == LoaderKind::Stack && attempt % 2 == 0) {
    LogInfo(kBlack, "Reopening at %d first, the rate of the loader the dock switches into\n", m_nBaudRate);
    m_bOtherLoaderRateOwed = 1;
  }
  m_com.PortOpen(m_strPortName, m_nBaudRate, 8, "NONE", 1);
}

void CUpgradeWorker::OnPortControl(uint32_t subCode, intptr_t value) {
  switch (subCode) {
    case PORT_OPEN_RESULT: {
      const int error = static_cast<int>(value);
      if (error != 0) {
        LogInfo(kBlack, "%s , baud[%d] Port Open fail err-code[%d]\n", m_strPortName.c_str(), m_nBaudRate, error);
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
      // Returning from this branch keeps the state at 10. The AT probe further down sets it to 0,
      // and a DSR drop would then be taken for a lost cable instead of a part of the switch.
      if (m_nAtState == 10 || m_nAtState == 11) {
        // The port came back while the device switches into its loader: ask again.
        m_nAtState = 10;
        if (m_current_rom_type == APP_ROM_TYPE) {
          SendCommand(kCmdUpApp);
          SetEngineTimer(IDT_BOOT_LOADER_TIMER_TEMP, kBootLoaderUpAppMs);
        } else {
          SendCommand(kCmdUpBoot);
          SetEngineTimer(IDT_BOOT_LOADER_TIMER_TEMP, kBootLoaderUpBootMs);
        }
        return;
      }
      SendCommand(m_bPortKnown && m_nBaudRate == 115200 ? kCmdAte0Probe : kCmdAt);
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
      // Notifications are suspended before the box opens, so port events from then on are not
      // posted while it is up; the next PortOpen lifts the suspension.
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
      if (value == platform::kCommErrorDeviceGone && (m_nAtState == 10 || m_nAtState == 11)) {
        // The device dropped off the bus while switching into its loader; it comes back later.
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
        LogInfo(kBlack, "%d mpu_reset detect, retry [%s] port open [%d]\n", which, m_strPortName.c_str(), m_nBaudRate);
        // Ten losses are tolerated; a count of 11 ends the run with the message that fits the
        // image type.
        if (m_nMpuResetCount > 10) {
          Disconnect(m_current_rom_type == BOOT_ROM_TYPE ? IDS_BOOT_UPGRADE_FAIL : IDS_UPGRADE_FAIL);
        }
        return;
      }
      // Both counts at 0 mean no transfer is under way, and the error is passed over; 0 of 120
      // already counts as a download.
      if (m_com.m_nRxMode == RX_MODE_FRAME && !(m_nCurDataCount == 0 && m_nTotalDataCount == 0)) {
        // The USB link broke during a download.
        const ver_info_s& target = m_verInfo[VER_TARGET];
        if (target.wifi) {
          Disconnect(target.from == FROM_PLM ? IDS_USB_ERROR_PLM : IDS_USB_ERROR_WIFI);
        } else {
          Disconnect(IDS_USB_ERROR);
        }
      }
      return;

    default:
      return;
  }
}

void CUpgradeWorker::DispatchReceived() {
  // Cleared before reading, so bytes that arrive during the loop post a fresh notification.
  // Cleared afterwards, bytes arriving between the last cut and the clearing would lie in the ring
  // unannounced.
  m_com.AcknowledgeRxData();
  // At most 20 lines or units a notification, so one burst cannot hold the engine for long.
  for (int round = 0; round < 20; ++round) {
    // Read anew each round, so a mode switch made while a line is handled applies to the very next
    // cut.
    if (m_com.m_nRxMode == RX_MODE_TEXT) {
      const int length = m_com.GetLine(m_lineBuffer.data());
      if (length <= 0) break;
      OnAtResponse(m_lineBuffer.data(), length);
    } else {
      const int length = m_com.GetFrameUnit(m_unitBuffer.data());
      if (length <= 0) break;
      // Outside binary mode a unit is still cut from the ring, then dropped.
      if (m_bBinaryMode) RxDispatch(m_unitBuffer.data(), length);
    }
  }
}

}  // namespace corva
