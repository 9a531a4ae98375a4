// What the engine does when one of its timers expires. Each handler first stops its own timer
// (the platform's timers repeat until killed), so every timer fires at most once per start.
#include "engine/upgrade_worker.h"
#include "serial/connection_rules.h"

namespace corva {

void CUpgradeWorker::OnTimer(uint32_t id) {
  if (FindTimer(id) == nullptr) return;  // not one of the engine's: nothing to do
  const TimerId timer = static_cast<TimerId>(id);
  KillEngineTimer(timer);

  switch (timer) {
    case IDT_CONNECT_RESPONSE:
      // The device did not answer an AT command in time: close, pause, try again.
      m_com.StopPendingWrite();
      if (m_com.IsOpen()) {
        m_com.PortClose();
        LogPortClosed();
      }
      SetEngineTimer(IDT_WAIT_COM_RESTORE);
      break;

    case IDT_SETUP_RESPONSE:
    case IDT_WRITE_RESPONSE:
    case IDT_FINISH_RESPONSE:
      m_com.StopPendingWrite();
      TxRetransmission();
      break;

    case IDT_BOOT_LOADER_TIMER_TEMP: {
      if (m_nAtState == 12) {
        // The loader took the switch but never said "+START": it is not coming. Switching it
        // again would not help a dead loader and would disturb a slow one.
        LogInfo(kRed, "+START not received\n");
        Disconnect(m_current_rom_type == BOOT_ROM_TYPE ? IDS_BOOT_UPGRADE_FAIL : IDS_UPGRADE_FAIL);
        return;
      }
      const int reopenRate = m_nReopenSwitchRate;  // this expiry answers for the reopen's command only
      m_nReopenSwitchRate = 0;
      // "AT+UPAPP\r" again at `rate`; a port whose rate cannot be changed is closed and reopened.
      const auto resendAt = [this](int rate) {
        if (m_nBaudRate != rate) {
          LogBaudChange(m_nBaudRate, rate);
          m_nBaudRate = rate;
          if (!m_com.PortModifyBaudrate(rate)) {
            m_com.PortClose();
            SetEngineTimer(IDT_WAIT_COM_RESTORE);
          }
        }
        m_nAtState = 10;
        SendCommandDirect(kCmdUpApp);
        SetEngineTimer(IDT_BOOT_LOADER_TIMER_TEMP, kBootLoaderUpAppMs);
      };
      if (m_current_rom_type == APP_ROM_TYPE && m_nLowRateTriesOwed == 2 && m_com.IsOpen()) {
        // The fast profile reopened at 460800 first and the loader did not answer there: it gets
        // the one try at 115200 the described reopen would have given it first, then one counted
        // resend at 115200 (below) and the described resends at 460800. The try stands for that
        // reopen, which counts no retry: it counts none either and comes before the limit, so a
        // loader that speaks 115200 is tried there even when the module's retries spent the
        // shared count. (A port lost meanwhile is left to the described handling, as it would
        // have been.)
        m_nLowRateTriesOwed = 1;
        LogInfo(kBlack, "The loader did not answer at 460800: one try at 115200\n");
        resendAt(115200);
        break;
      }
      // The loader switch was not confirmed: repeat it at the loader's rate.
      if (SwitchExpirySpendsRetry(reopenRate, SwitchingLoader(true, m_current_rom_type), m_com.IsOpen())) {
        if (m_nLoaderRetry >= kLoaderRetryLimit) {
          Disconnect(m_current_rom_type == BOOT_ROM_TYPE ? IDS_BOOT_UPGRADE_FAIL : IDS_UPGRADE_FAIL);
          return;
        }
        ++m_nLoaderRetry;
      } else {
        LogInfo(kBlack, "The port reopened at %d, where the loader does not listen: the switch again, no retry spent\n",
                reopenRate);
      }
      if (!PortReadyForTimerWrite()) {
        // The port is gone: the retry counts and keeps its time, and nothing is written.
        if (m_current_rom_type == APP_ROM_TYPE || m_current_rom_type == BOOT_ROM_TYPE) {
          SetEngineTimer(IDT_BOOT_LOADER_TIMER_TEMP,
                         m_current_rom_type == APP_ROM_TYPE ? kBootLoaderUpAppMs : kBootLoaderUpBootMs);
        } else {
          SetEngineTimer(IDT_RM5200_LOADER_TIMER);
        }
        break;
      }
      if (m_current_rom_type == APP_ROM_TYPE && m_nLowRateTriesOwed == 1) {
        // The fast reopen listened at 460800 while a loader at 115200 may have announced itself
        // ("+UPAPP" as it starts), which the described reopen at 115200 hears. That loader gets
        // one counted resend at 115200 more, so that each rate has as many chances as under the
        // described timing (the resends at 460800 lose none: the reopen's try stands for one).
        m_nLowRateTriesOwed = 0;
        LogInfo(kBlack, "The loader did not answer at 115200 either: once more at 115200\n");
        resendAt(115200);
      } else if (m_current_rom_type == APP_ROM_TYPE) {
        resendAt(460800);
      } else if (m_current_rom_type == BOOT_ROM_TYPE) {
        if (m_nBaudRate != 115200) {
          LogBaudChange(m_nBaudRate, 115200);
          m_nBaudRate = 115200;
          m_com.PortModifyBaudrate(115200);
        }
        m_nAtState = 10;
        SendCommandDirect(kCmdUpBoot);
        SetEngineTimer(IDT_BOOT_LOADER_TIMER_TEMP, kBootLoaderUpBootMs);
      } else {
        if (m_nBaudRate != 115200) {
          LogBaudChange(m_nBaudRate, 115200);
          m_nBaudRate = 115200;
          m_com.PortModifyBaudrate(115200);
        }
        m_nAtState = 21;
        SendCommandDirect(kCmdWupg);
        SetEngineTimer(IDT_RM5200_LOADER_TIMER);
      }
      break;
    }

    case IDT_PORT_SEARCH:
      // No answer on the port being searched: count the attempt and go on after a pause.
      m_com.StopPendingWrite();
      LogInfo(kBlack, "IDT_PORT_SEARCH timer expire\n");
      PostToMain(WM_USER_PROG_PROC, 0, m_nCurConnectRetry);
      ++m_nCurConnectRetry;
      LogInfo(kBlack, "IDT_PORT_SEARCH - WM_USER_PROG_PROC occur[%d]\n", m_nCurConnectRetry);
      CountHighBaudAttempt();
      if (m_com.IsOpen()) {
        m_com.PortClose();
        LogPortClosed();
      }
      SetEngineTimer(IDT_WAIT_COM_RESTORE);
      break;

    case IDT_WAIT_COM_RESTORE:
      // The pause after a close is over.
      if (m_nAtState == 23) {
        ++m_nLoaderRetry;
        m_nAtState = 23;
        if (PortReadyForTimerWrite()) SendCommand(kCmdUartConfig);
        SetEngineTimer(IDT_BT_BAUD_RATE_CHANGE);
      } else if (m_bPortKnown == 1) {
        ++m_nAtRetransmit;
        ConnectKnownPort();
      } else {
        com_port_test();
      }
      break;

    case IDT_BT_BAUD_RATE_CHANGE: {
      // The module did not confirm the rate change: try the other rate.
      if (m_nLoaderRetry >= kBtBaudRetryLimit) {
        Disconnect(IsOperatorEdition() ? IDS_BTWIFI_ERROR_PLM : IDS_BTWIFI_ERROR);
        return;
      }
      if (!m_com.IsOpen()) {
        // The port is gone: the retry counts and keeps its time, and nothing is written.
        ++m_nLoaderRetry;
        PortReadyForTimerWrite();
        SetEngineTimer(IDT_BT_BAUD_RATE_CHANGE);
        break;
      }
      const int next = m_nBaudRate != 115200 ? 115200 : 460800;
      LogBaudChange(m_nBaudRate, next);
      m_nBaudRate = next;
      if (m_com.PortModifyBaudrate(next)) {
        ++m_nLoaderRetry;
        m_nAtState = 24;
        SendCommand(kCmdAt);
        SetEngineTimer(IDT_BT_BAUD_RATE_CHANGE);
      } else {
        m_com.PortClose();
        SetEngineTimer(IDT_WAIT_COM_RESTORE);
      }
      break;
    }

    case IDT_RM5200_LOADER_TIMER:
      // The module did not enter upgrade mode.
      if (m_nWupgRetry >= kWupgRetryLimit) {
        Disconnect(IsOperatorEdition() ? IDS_BTWIFI_ERROR_PLM : IDS_BTWIFI_ERROR);
        return;
      }
      ++m_nWupgRetry;
      if (!PortReadyForTimerWrite()) {
        SetEngineTimer(IDT_RM5200_LOADER_TIMER);
        break;
      }
      if (m_nBaudRate != 115200) {
        LogBaudChange(m_nBaudRate, 115200);
        m_nBaudRate = 115200;
        m_com.PortModifyBaudrate(115200);
      }
      m_nAtState = 21;
      WriteCommand(kCmdWupg);
      SetEngineTimer(IDT_RM5200_LOADER_TIMER);
      LogTx("%s", kCmdWupg.logText);
      break;

    case IDT_RM5200_VERSION_TIMER:
      // Time to ask, or ask again, for the module version. In state 26 the module's restart
      // announcement did not come within its deadline: it is asked all the same.
      if (m_nAtState == 26) LogInfo(kRed, "+RM5200START not received\n");
      if (m_nBtVerRetry >= kBtVerRetryLimit) {
        Disconnect(IsOperatorEdition() ? IDS_BTWIFI_ERROR_PLM : IDS_BTWIFI_ERROR);
        return;
      }
      ++m_nBtVerRetry;
      if (!PortReadyForTimerWrite()) {
        SetEngineTimer(IDT_RM5200_VERSION_TIMER);
        break;
      }
      AskModuleVersion(true);
      break;

    case IDT_CORVADOCK_CONNECT_TIMER:
      // The device did not come back within three minutes: try the known port anyway.
      WriteLog("3분간 CorvaDock가 윈도우에서 확인되지 않음", kTxColour, LOG_KIND_TX);
      m_bWaitReconnect = 0;
      ConnectKnownPort();
      break;

    case IDT_WUPGSTART_RESPONSE:
      // No "+WUPG: START" yet.
      if (m_nLoaderRetry >= kWupgStartRetryLimit) {
        Disconnect(IsOperatorEdition() ? IDS_WUPGSTART_ERROR_PLM : IDS_WUPGSTART_ERROR);
        return;
      }
      ++m_nLoaderRetry;
      if (!PortReadyForTimerWrite()) {
        SetEngineTimer(IDT_WUPGSTART_RESPONSE);
        break;
      }
      WriteCommand(kCmdWupgStart);
      SetEngineTimer(IDT_WUPGSTART_RESPONSE);
      LogTx("%s", kCmdWupgStart.logText);
      break;
  }
}

}  // namespace corva
