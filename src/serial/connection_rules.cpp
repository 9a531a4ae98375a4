#include "serial/connection_rules.h"

#include "firmware/rom_types.h"
#include "platform/port_directory.h"
#include "strings/string_ids.h"

namespace corva {

HighBaudCount CountHighBaudTry(HighBaudCount count, int baudRate) {
  if (baudRate != 460800) return count;
  if (++count.tries == kHighBaudTriesPerRound) {
    ++count.rounds;
    count.tries = 0;
  }
  return count;
}

SearchAttempt NextSearchAttempt(const std::vector<port_info_s>& ports, int portCount, int attemptsMade,
                                int highBaudRounds, bool settleEarly) {
  SearchAttempt next;
  if (attemptsMade == kSearchAttemptsPerPort * portCount || highBaudRounds >= portCount) return next;
  if (settleEarly && PortSearchSettled(ports, attemptsMade)) {
    next.step = SearchStep::Settled;
    return next;
  }
  next.step = SearchStep::Probe;
  const int round = attemptsMade / portCount;
  next.baudRate = round % 2 == 0 ? 115200 : 460800;
  next.portIndex = static_cast<size_t>(attemptsMade % portCount);
  return next;
}

SearchEnd SettleSearch(const std::vector<port_info_s>& ports) {
  SearchEnd end;
  for (size_t i = 0; i < ports.size(); ++i) {
    if (!ports[i].found) continue;
    end.chosen = i;
    ++end.found;
  }
  if (end.found != 1) end.messageId = end.found > 1 ? IDS_MULTIPLE_CORVADOCK : IDS_CORVADOCK_NOT_FOUND;
  return end;
}

LoaderKind SwitchingLoader(bool switching, int32_t romType) {
  if (!switching) return LoaderKind::None;
  if (romType == APP_ROM_TYPE) return LoaderKind::Stack;
  if (romType == BOOT_ROM_TYPE) return LoaderKind::Bootloader;
  return LoaderKind::None;
}

KnownPortReopen KnownPortReopenFor(int atRetransmit, int untriedReopens, bool fast, bool switching,
                                   LoaderKind loader) {
  KnownPortReopen reopen;
  reopen.attempt = fast && switching ? atRetransmit - untriedReopens : atRetransmit;
  reopen.baudRate = KnownPortAttemptRate(reopen.attempt, fast, LoaderLineRate(loader));
  reopen.otherRateOwed = fast && loader == LoaderKind::Stack && reopen.attempt % 2 == 0;
  return reopen;
}

bool SwitchExpirySpendsRetry(int reopenRate, LoaderKind loader, bool portOpen) {
  const int listens = LoaderLineRate(loader);
  return !portOpen || reopenRate == 0 || listens == 0 || reopenRate == listens;
}

OpenFollowUp AfterPortOpened(bool switching, bool portKnown, int baudRate) {
  if (switching) return OpenFollowUp::RepeatLoaderSwitch;
  return portKnown && baudRate == 115200 ? OpenFollowUp::ProbeEchoOff : OpenFollowUp::Probe;
}

CommErrorMeaning MeaningOfCommError(bool deviceGone, bool awaited, bool frameMode, uint32_t segmentsAnswered,
                                    uint32_t segmentCount) {
  if (deviceGone && awaited) return CommErrorMeaning::DeviceGoneWhileSwitching;
  if (frameMode && !(segmentsAnswered == 0 && segmentCount == 0)) return CommErrorMeaning::DownloadBroken;
  return CommErrorMeaning::None;
}

bool AwaitsLostPort(int atState, bool binary, bool betweenImages) {
  switch (atState) {
    case 10:
    case 11:
    case 14:  // also after the module's download: its version is asked
    case 15:
    case 21:
    case 23:
    case 24:
    case 26:  // the module's restart after its download
      return true;
    case 25:
      return !binary;  // with `binary` set the module's download runs
    default:
      return betweenImages && atState >= 0 && atState <= 9;
  }
}

LostPortWait WaitForLostPort(int atState, bool binary, bool betweenImages) {
  LostPortWait w;
  w.wait = AwaitsLostPort(atState, binary, betweenImages);
  const bool switching = atState == 10 || atState == 11;
  const bool identity = atState >= 0 && atState <= 9;
  w.connectDeadline = w.wait && (switching || identity);
  w.stopReopens = w.wait && identity;
  return w;
}

TimerPortAction PortActionForTimer(bool portOpen, bool waitingForReturn, bool reopenPending) {
  if (portOpen) return TimerPortAction::Write;
  if (waitingForReturn || reopenPending) return TimerPortAction::SkipWrite;
  return TimerPortAction::Reopen;
}

int UsbErrorMessage(bool wifi, bool operatorEdition) {
  if (!wifi) return IDS_USB_ERROR;
  return operatorEdition ? IDS_USB_ERROR_PLM : IDS_USB_ERROR_WIFI;
}

DeviceChange ReadDeviceChange(unsigned event, const std::string& portName, const std::string& waitedPort,
                              bool waiting) {
  switch (event) {
    case platform::kDeviceNodesChanged: return waiting ? DeviceChange::NodesChangedLook : DeviceChange::NodesChanged;
    case platform::kDeviceArrival:
      if (portName != waitedPort) return DeviceChange::Ignore;
      return waiting ? DeviceChange::ArrivalReconnect : DeviceChange::Arrival;
    case platform::kDeviceRemoveComplete: return portName != waitedPort ? DeviceChange::Ignore : DeviceChange::Removal;
    default: return DeviceChange::Ignore;
  }
}

int ChosenPortRefusal(platform::PortOpenFailure failure, bool portChosen, bool dockReported, bool switching) {
  if (!portChosen || dockReported || switching) return 0;
  switch (failure) {
    case platform::PortOpenFailure::NoSuchPort: return IDS_PORT_NOT_FOUND;
    case platform::PortOpenFailure::NotASerialPort: return IDS_PORT_NOT_SERIAL;
    case platform::PortOpenFailure::InUse: return IDS_PORT_IN_USE;
    case platform::PortOpenFailure::NoPermission: return IDS_PORT_NO_PERMISSION;
    case platform::PortOpenFailure::Passing: return 0;
  }
  return 0;
}

}  // namespace corva
