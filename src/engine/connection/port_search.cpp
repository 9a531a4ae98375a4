// Which serial ports could hold the device (the present ports of the USB-serial converter), and
// what the engine does when ports come and go while it waits for the device to come back.
#include "engine/upgrade_worker.h"
#include "serial/connection_rules.h"
#include "serial/port_candidates.h"
#include "serial/port_names.h"

namespace corva {

namespace {
constexpr size_t kMaxPortNames = 255;
}  // namespace

int CUpgradeWorker::SearchComPorts() {
  platform::PortDirectory& ports = services_.ports;
  for (const auto& name : ports.SerialPorts()) {
    if (m_serialPortNames.size() == kMaxPortNames) break;
    m_serialPortNames.push_back(name);
    LogInfo(kBlack, "found %s port\n", name.c_str());
  }

  const auto devices = ports.ConverterDevices();
  for (const auto& device : devices) {
    FTDIPortPathInfo.push_back(device.instancePath);
    LogInfo(kBlack, "ADD FTDIPortPathInfo list - %s\n", device.instancePath.c_str());
  }
  LogInfo(kBlack, "found in Registry, FTDI %d port\n", static_cast<int>(FTDIPortPathInfo.size()));
  for (const auto& path : FTDIPortPathInfo) LogInfo(kBlack, "%s\n", path.c_str());
  if (FTDIPortPathInfo.empty() || FTDIPortPathInfo.size() > kMaxPortNames) return 0;

  for (const auto& device : devices) {
    for (const auto& port : device.portNames) {
      m_ftdiPortNames.push_back(port);
      LogInfo(kRed, "@@ADD FTDI list - %s\n", port.c_str());
    }
  }
  LogInfo(kBlack, "found FTDI %d port\n", static_cast<int>(m_ftdiPortNames.size()));
  for (const auto& port : m_ftdiPortNames) LogInfo(kBlack, "%s\n", port.c_str());

  // Keep the present ports that belong to the converter, in the order of the serial-port map.
  for (const auto& name : MatchConverterPorts(m_serialPortNames, m_ftdiPortNames)) {
    LogInfo(kBlack, "found match FTDI-current port %s port\n", name.c_str());
    m_portInfo.push_back(port_info_s{0, name, 0});
  }
  LogInfo(kBlack, "search complete %d port\n", static_cast<int>(m_portInfo.size()));
  for (const auto& port : m_portInfo) LogInfo(kBlack, "%s\n", port.port_name.c_str());
  return static_cast<int>(m_portInfo.size());
}

bool CUpgradeWorker::IsPortPresent(const std::string& portName) {
  // The whole name: while waiting for COM3, a present COM30 is another port.
  const std::vector<std::string> listed = services_.ports.SerialPorts();
  if (const std::string* port = ListedPort(listed, portName)) {
    LogInfo(kBlack, "%s port 가 인식되었음 ^  ^\n", port->c_str());
    return true;
  }
  LogInfo(kBlack, "%s port 가 없음 ㅠ  ㅠ\n", portName.c_str());
  return false;
}

void CUpgradeWorker::OnDeviceChange(unsigned event, const std::string& portName) {
  auto reconnect = [this] {
    KillEngineTimer(IDT_CORVADOCK_CONNECT_TIMER);
    m_bWaitReconnect = 0;
    ConnectKnownPort();
  };
  const DeviceChange change = ReadDeviceChange(event, portName, m_strPortName, m_bWaitReconnect == 1);
  switch (change) {
    case DeviceChange::NodesChanged:
      LogInfo(kRed, "DBT_DEVNODES_CHANGED 발생");
      return;
    case DeviceChange::NodesChangedLook:
      LogInfo(kRed, "DBT_DEVNODES_CHANGED 발생");
      if (IsPortPresent(m_strPortName)) {
        LogInfo(kRed, "[WAIT_PORT_CONNECT]DBT_DEVNODES_CHANGED %s", m_strPortName.c_str());
        reconnect();
      }
      return;
    case DeviceChange::Arrival:
    case DeviceChange::ArrivalReconnect:
      LogInfo(kRed, "DBT_DEVICEARRIVAL %s", portName.c_str());
      if (change == DeviceChange::ArrivalReconnect) reconnect();
      return;
    case DeviceChange::Removal:
      LogInfo(kRed, "DBT_DEVICEREMOVECOMPLETE %s", portName.c_str());
      return;
    case DeviceChange::Ignore:
      return;
  }
}

}  // namespace corva
