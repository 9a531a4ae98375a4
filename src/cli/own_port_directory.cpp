#include "cli/own_port_directory.h"

namespace corva::cli {

std::vector<std::string> OwnPortDirectory::SerialPorts() const {
  std::vector<std::string> own;
  for (const auto& name : all_->SerialPorts()) {
    if (Mine(name)) own.push_back(name);
  }
  return own;
}

std::vector<platform::ConverterDevice> OwnPortDirectory::ConverterDevices() const {
  std::vector<platform::ConverterDevice> own;
  for (auto device : all_->ConverterDevices()) {
    std::vector<std::string> ports;
    for (const auto& name : device.portNames) {
      if (Mine(name)) ports.push_back(name);
    }
    if (ports.empty()) continue;
    device.portNames = std::move(ports);
    own.push_back(std::move(device));
  }
  return own;
}

void OwnPortDirectory::Watch(ChangeHandler handler) {
  if (!handler) {
    all_->Watch(nullptr);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    present_ = Present();
  }
  all_->Watch([this, handler = std::move(handler)](unsigned event, const std::string& portName) {
    if (event == platform::kDeviceNodesChanged) {
      const bool present = Present();
      {
        std::lock_guard lock(mutex_);
        if (present == present_) return;  // another port changed
        present_ = present;
      }
      handler(event, portName);
      return;
    }
    if (portName == port_) handler(event, portName);
  });
}

}  // namespace corva::cli
