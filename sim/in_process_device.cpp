#include "sim/in_process_device.h"

#include <algorithm>

namespace corva::sim {

InProcessDevice::InProcessDevice(platform::EventLoop& loop, platform::InProcessSerialBackend& backend,
                                 std::string portName, DeviceConfig config, FaultPlan faults,
                                 platform::StaticPortDirectory* directory)
    : backend_(backend), portName_(std::move(portName)), directory_(directory) {
  device_ = std::make_unique<Device>(loop, std::move(config), *this, std::move(faults));
  device_->PowerOn();
}

InProcessDevice::~InProcessDevice() {
  device_->PowerOff();
  device_.reset();
}

void InProcessDevice::OnHostOpen(platform::InProcessLink& link, const platform::PortSettings&) { link_ = &link; }

uint32_t InProcessDevice::OnHostBytes(const uint8_t* data, size_t size) {
  return device_->Receive(data, size, HostBaud());
}

void InProcessDevice::Transmit(const uint8_t* data, size_t size) {
  if (link_ != nullptr) link_->DeliverToHost(data, size);
}

void InProcessDevice::Vanish() {
  if (link_ != nullptr) link_->HangUp();  // calls OnHostClose
  link_ = nullptr;
  backend_.Attach(portName_, nullptr);
  if (directory_ == nullptr) return;
  std::erase(directory_->serialPorts, portName_);
  std::erase_if(directory_->converters, [&](const platform::ConverterDevice& d) {
    return std::find(d.portNames.begin(), d.portNames.end(), portName_) != d.portNames.end();
  });
  Notify(platform::kDeviceRemoveComplete);
}

void InProcessDevice::Appear() {
  backend_.Attach(portName_, this);
  if (directory_ == nullptr) return;
  if (std::find(directory_->serialPorts.begin(), directory_->serialPorts.end(), portName_) ==
      directory_->serialPorts.end()) {
    directory_->serialPorts.push_back(portName_);
    directory_->converters.push_back({"usb/" + portName_, {portName_}});
  }
  Notify(platform::kDeviceArrival);
}

// A driver reports the device's own event and then that the device tree changed.
void InProcessDevice::Notify(unsigned event) {
  if (!directory_->handler) return;
  directory_->handler(event, portName_);
  if (directory_->handler) directory_->handler(platform::kDeviceNodesChanged, portName_);
}

}  // namespace corva::sim
