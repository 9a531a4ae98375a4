// OnAtResponse: the one place where the device's text replies are interpreted. Each received line
// advances the dialogue state m_nAtState: identify the device, run the compatibility checks, ask
// manufacturer, charger and battery, switch the device into its loader and start the download.
#include <cstring>
#include <string_view>

#include "at/at_lines.h"
#include "at/loader_rates.h"
#include "engine/upgrade_worker.h"

namespace corva {

namespace {

using at::BeginsWith;

constexpr std::string_view kOk = "OK\r\n";

}  // namespace

void CUpgradeWorker::SendUpgradeCommand() {
  m_nCurConnectRetry = 0;
  m_bBinaryMode = 1;
  SendCommand(kCmdUpgrade);
}

// The loader has announced itself: ask it to take frames. A loader may erase its flash before it
// answers, so "+START" is waited for as long as it takes a working one, and taken whenever it
// comes; the timer is only a deadline for a dead loader, whose expiry ends the run. A loader
// answering "ERROR" (the command is repeated) does not move it, or a loader that always refuses
// would hold the run for ever.
void CUpgradeWorker::StartUpgradeCommand() {
  SendUpgradeCommand();
  SetEngineTimer(IDT_BOOT_LOADER_TIMER_TEMP, kStartAnswerDeadlineMs);
}

bool CUpgradeWorker::SendLoaderSwitchCommand() {
  m_nReopenSwitchRate = 0;
  if (m_current_rom_type == APP_ROM_TYPE) {
    SendCommand(kCmdUpApp);
    m_bWaitReconnect = 1;
    SetEngineTimer(IDT_CORVADOCK_CONNECT_TIMER);
    return true;
  }
  if (m_current_rom_type == BOOT_ROM_TYPE) {
    SendCommand(kCmdUpBoot);
    SetEngineTimer(IDT_BOOT_LOADER_TIMER_TEMP, kBootLoaderUpBootMs);
    return true;
  }
  return false;
}

void CUpgradeWorker::SendLoaderSwitch(bool fromModuleFlow) {
  if (StopBeforeLoaderSwitch()) return;
  if (m_current_rom_type == RM5200_ROM_TYPE) {
    // The module stands in the sequence (after a stack written in EMERGENCY mode) but is not to
    // be upgraded. It has no loader switch of its own: the sequence moves on past it, or the run
    // would wait for the reply to a command it never sent.
    LogInfo(kRed, "RM5200 upgrade not required\n");
    do_next_sequence();
    return;
  }
  SendLoaderSwitchCommand();
  AdjustRateForLoader(fromModuleFlow);
}

void CUpgradeWorker::AdjustRateForLoader(bool fromModuleFlow) {
  const at::RateChange change = at::RateWithLoaderSwitch(m_nBaudRate, m_current_rom_type, fromModuleFlow);
  if (!change.log) return;
  m_nBaudRate = change.to;
  m_com.PortModifyBaudrate(change.to);
  LogBaudChange(change.from, change.to);
}

void CUpgradeWorker::OnAtResponse(const char* text, int length) {
  const std::string_view line(text, static_cast<size_t>(length));
  if (at::IsBlankLine(line)) return;
  WriteLog(std::string(line), kRxColour, LOG_KIND_RX);
  // The dock's echo of what was just sent (a dock found at 460800 keeps its echo on) is logged
  // like every line, but it answers nothing.
  if (IsEchoOfLastCommand(line)) return;

  if (OnModuleResponse(text, length)) return;

  const bool binary = m_bBinaryMode != 0;
  at::LineContext context;
  context.binary = binary;
  context.manufacturerId = m_strManufacturerId;
  context.manufacturerIdLength = kManufacturerIdLength;
  context.romType = m_current_rom_type;
  const at::LineReading reading = at::ReadLine(m_nAtState, line, context);
  const at::Reply reply = reading.reply;
  switch (m_nAtState) {
    case 0:
      if (reply == at::Reply::Ok) {
        LogInfo(kBlack, "Baud rate Searching complete, Baud[%d]\n", m_nBaudRate);
        WriteSettingsPort();
        SendCommand(kCmdHwVer);
        m_nAtState = 1;
      } else if (reply == at::Reply::Error) {
        SendCommand(kCmdAt);
      }
      return;

    case 1:
      if (reply == at::Reply::HwVer) {
        parse_bsp_ver2(reading.text);
        m_nAtState = 2;
      } else if (reply == at::Reply::Unexpected) {
        LogInfo(kRed, "AT+HWVER response ERROR");
      }
      return;

    case 2:
      if (reply != at::Reply::Ok) return;
      if (m_bPortKnown == 0) {
        // One attempt of the port search is over: count it and go on with the next.
        KillEngineTimer(IDT_PORT_SEARCH);
        CountHighBaudAttempt();
        PostToMain(WM_USER_PROG_PROC, 0, m_nCurConnectRetry);
        ++m_nCurConnectRetry;
        LogInfo(kBlack, "AT_PARSING__HWVER_OK - WM_USER_PROG_PROC 2 occur[%d]\n", m_nCurConnectRetry);
        if (m_com.IsOpen()) {
          m_com.PortClose();
          LogPortClosed();
        }
        SetEngineTimer(IDT_WAIT_COM_RESTORE);
      } else if (m_nBaudRate == 115200) {
        SendCommand(kCmdGgmm);
        m_nAtState = 3;
      } else {
        m_bLegacyGgmr = 0;
        SendCommand(kCmdGgmr);
        m_nAtState = 5;
      }
      return;

    case 3:
      if (reply == at::Reply::Model) {
        parse_ggmm_resp(line);
        m_nAtState = 4;
      } else if (reply == at::Reply::Unexpected) {
        LogInfo(kRed, "GGMM response ERROR");
      }
      return;

    case 4:
      if (reply != at::Reply::Ok) return;
      SendCommand(kCmdGgmr);
      m_nAtState = 5;
      return;

    case 5:
      if (reply != at::Reply::Version) return;
      if (m_bLegacyGgmr) {
        parse_ggmr_resp(line, VER_TARGET);
      } else {
        new_parse_ggmr_resp(line);
      }
      m_nAtState = 6;
      return;

    case 6:
      if (reply != at::Reply::Ok) return;
      KillEngineTimer(IDT_CONNECT_RESPONSE);
      check_rm5200_query_allow();
      if (ModuleStandsFirstUnwritten()) {
        // The port was lost in the module's dialogue and the dock identified again: its images
        // were checked and ordered before (a bootloader behind the module, a question answered);
        // checked again, the bootloader would be put in front a second time.
        LogInfo(kBlack, "The module stands first: the images were checked before\n");
      } else if (!check_stack_version()) {
        LogInfo(kRed, "@@check_stack_version false\n");
        Disconnect(0);
        return;
      }
      m_bSameVersionChecked = 1;
      if (!ModuleStandsFirstUnwritten() && !check_bsp_version()) {
        LogInfo(kRed, "@@check_bsp_version false\n");
        Disconnect(0);
        return;
      }
      LogInfo(kBlack, "CRV Image loaded\n");
      SetEngineTimer(IDT_CONNECT_RESPONSE);
      m_nAtState = 7;
      if (m_verInfo[VER_TARGET].emergency && m_current_rom_type == RM5200_ROM_TYPE) {
        Disconnect(IDS_EME_BTWIFI_NOT_ALLOW);
        return;
      }
      if (m_verInfo[VER_TARGET].emergency && m_current_rom_type == BOOT_ROM_TYPE) {
        Disconnect(IDS_EME_BOOT_UPGRADE_NOW_ALLOW);
        return;
      }
      SendCommand(kCmdGmi);
      return;

    case 7:
      if (reply == at::Reply::Manufacturer) m_nAtState = 8;
      return;

    case 8:
      if (reply != at::Reply::Ok) return;
      if (m_verInfo[VER_TARGET].emergency || m_bBattLevelOk) {
        SendCommand(kCmdEchoOff);
        m_nAtState = 9;
      } else {
        SendCommand(kCmdCbcd);
        m_nAtState = 18;
      }
      return;

    case 18:
      if (reply == at::Reply::Charger) {
        m_bChargerConnected = reading.chargerConnected;
        m_nAtState = 19;
      } else if (reply == at::Reply::Refused) {
        m_bChargerConnected = 0;
        SendCommand(kCmdCbcl);
        m_nAtState = 16;
      }
      return;

    case 19:
      if (reply != at::Reply::Ok) return;
      if (m_bChargerConnected) {
        SendCommand(kCmdEchoOff);
        m_nAtState = 9;
      } else {
        SendCommand(kCmdCbcl);
        m_nAtState = 16;
      }
      return;

    case 16:
      if (reply == at::Reply::Ignore) return;
      m_nAtState = 17;
      if (parse_batt_check(line)) return;  // wait for the "OK"
      if (reply == at::Reply::Refused) {
        // A device that cannot report its battery is not stopped.
        SendCommand(kCmdEchoOff);
        m_nAtState = 9;
      } else {
        Disconnect(IDS_BATTERY_CHARGING_REQUIRED);
      }
      return;

    case 17:
      if (reply != at::Reply::Ok) return;
      SendCommand(kCmdEchoOff);
      m_nAtState = 9;
      return;

    case 9:
      if (binary || !BeginsWith(line, kOk)) return;
      m_nAtState = 10;
      KillEngineTimer(IDT_CONNECT_RESPONSE);
      if (m_bBtQueryAllowed || m_bForceBtWifiUpgrade) {
        // The module flow takes over from the timer's expiry.
        SetEngineTimer(IDT_RM5200_VERSION_TIMER);
        AdjustRateForLoader(false);
        if (FastProfile()) {
          // Asked at once as well; the timer started above keeps every timed question where it
          // was, and this one does not count against their limit.
          AskModuleVersion(false);
        }
      } else {
        SendLoaderSwitch(false);
      }
      return;

    case 10:
      if (reply == at::Reply::Ok) {
        const at::RateChange change = at::RateWhenSwitchAccepted(m_nBaudRate, m_current_rom_type);
        if (change.log) LogBaudChange(change.from, change.to);
        if (change.reconfigure) {
          m_nBaudRate = change.to;
          m_com.PortModifyBaudrate(change.to);
        }
        m_nAtState = 11;
        m_bBinaryMode = 1;
        return;
      }
      [[fallthrough]];
    case 11:
      if (reply != at::Reply::LoaderReady) return;
      if (m_current_rom_type == APP_ROM_TYPE) {
        m_nAtState = 12;
        m_bWaitReconnect = 0;
        KillEngineTimer(IDT_BOOT_LOADER_TIMER_TEMP);
        KillEngineTimer(IDT_CORVADOCK_CONNECT_TIMER);
        StartUpgradeCommand();
      } else {
        m_nAtState = 12;
        KillEngineTimer(IDT_BOOT_LOADER_TIMER_TEMP);
        StartUpgradeCommand();
      }
      return;

    case 12:
      if (reply == at::Reply::Start) {
        KillEngineTimer(IDT_BOOT_LOADER_TIMER_TEMP);
        KillEngineTimer(IDT_CONNECT_RESPONSE);
        m_nAtState = 13;
        LogInfo(kBlack, "@@BINARY mode change\n");
        if (m_com.m_nRxMode == RX_MODE_TEXT) m_com.m_nRxMode = RX_MODE_FRAME;
        if (m_current_rom_type == APP_ROM_TYPE) {
          LogInfo(kRed, "WM_USER_STATIC_LOG_CTRL IDS_UPGRADE_IN_PROGRESS occur\n");
          PostToMain(WM_USER_STATIC_LOG_CTRL, 0, IDS_UPGRADE_IN_PROGRESS);
        } else {
          LogInfo(kRed, "WM_USER_STATIC_LOG_CTRL IDS_BOOT_UPGRADE_IN_PROGRESS occur\n");
          PostToMain(WM_USER_STATIC_LOG_CTRL, 0, IDS_BOOT_UPGRADE_IN_PROGRESS);
        }
        TxSetupRequest();
      } else if (reply == at::Reply::Error) {
        services_.loop.Sleep(1000);
        KillEngineTimer(IDT_CONNECT_RESPONSE);
        m_nAtState = 12;
        SendUpgradeCommand();
      }
      return;

    default:
      return;  // state 13: the download owns the line
  }
}

}  // namespace corva
