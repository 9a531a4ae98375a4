// A simulated device on an in-process serial port: the far end of a port of an
// InProcessSerialBackend, on the same event loop as the engine. When the device's USB port
// vanishes, the host's open link is hung up, the port is taken out of the backend and of the
// port directory (with the device-change events a driver would report), and it comes back under
// the same name.
#pragma once

#include <memory>
#include <string>

#include "platform/in_process_serial.h"
#include "platform/port_directory.h"
#include "sim/device.h"

namespace corva::sim {

class InProcessDevice final : public platform::InProcessPeer, public DevicePort {
 public:
  // Plugs the device in under `portName` and starts its application. `directory`, when given,
  // lists the port while it is present and reports its arrival and removal.
  InProcessDevice(platform::EventLoop& loop, platform::InProcessSerialBackend& backend, std::string portName,
                  DeviceConfig config = {}, FaultPlan faults = FaultPlan(), platform::StaticPortDirectory* directory = nullptr);
  ~InProcessDevice() override;

  Device& device() { return *device_; }
  const Device& device() const { return *device_; }
  const std::string& portName() const { return portName_; }
  // Whether a host has the port open now, and its link (to play with the modem lines).
  bool hostConnected() const { return link_ != nullptr; }
  platform::InProcessLink* link() { return link_; }

  // platform::InProcessPeer
  void OnHostOpen(platform::InProcessLink& link, const platform::PortSettings& settings) override;
  uint32_t OnHostBytes(const uint8_t* data, size_t size) override;
  void OnHostBaudChange(int baud) override {}
  void OnHostClose() override { link_ = nullptr; }

  // DevicePort
  int HostBaud() const override { return link_ ? link_->baud() : 0; }
  void Transmit(const uint8_t* data, size_t size) override;
  void Vanish() override;
  void Appear() override;

 private:
  void Notify(unsigned event);

  platform::InProcessSerialBackend& backend_;
  std::string portName_;
  platform::StaticPortDirectory* directory_;
  platform::InProcessLink* link_ = nullptr;
  std::unique_ptr<Device> device_;
};

}  // namespace corva::sim
