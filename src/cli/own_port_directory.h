// One dock's view of the port list in station mode: only its own port, and only the changes of
// its own port. Another dock's reboot must not look like this dock's port coming back: an engine
// waiting for its dock would open the old port before it is gone.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/port_directory.h"
#include "serial/port_names.h"

namespace corva::cli {

class OwnPortDirectory final : public platform::PortDirectory {
 public:
  OwnPortDirectory(std::unique_ptr<platform::PortDirectory> all, std::string port)
      : all_(std::move(all)), port_(std::move(port)) {}
  ~OwnPortDirectory() override { all_->Watch(nullptr); }

  // The own port when it is listed (the whole name, as the engine matches a port).
  std::vector<std::string> SerialPorts() const override;
  std::vector<platform::ConverterDevice> ConverterDevices() const override;
  // Arrivals and removals of the own port; a nodes-changed event only when the own port came or
  // went since the last one passed on.
  void Watch(ChangeHandler handler) override;
  std::string Describe() const override { return all_->Describe() + ", " + port_ + " only"; }
  std::string DevicePath(const std::string& portName) const override { return all_->DevicePath(portName); }

 private:
  bool Mine(const std::string& name) const { return SamePortName(name, port_); }
  bool Present() const { return !SerialPorts().empty(); }

  std::unique_ptr<platform::PortDirectory> all_;
  std::string port_;
  std::mutex mutex_;
  bool present_ = false;  // the own port as the last passed-on event left it
};

}  // namespace corva::cli
