// A simulated dock's USB port inside a QEMU guest. QEMU's usb-serial device is an FTDI FT232 to
// the guest's ftdi_sio driver; its other end is the dock's pseudo-terminal (a "serial" chardev,
// which passes the guest's line settings on to the terminal). A reboot that re-enumerates the
// dock unplugs the converter and plugs it back in on the same USB port with the same serial
// number, through QEMU's machine protocol (QMP) on its Unix socket.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/device.h"
#include "sim/pty_port.h"

namespace corva::sim {

// One client of QEMU's machine protocol: commands answered in order, events kept aside.
class QmpClient {
 public:
  QmpClient() = default;
  ~QmpClient();
  QmpClient(const QmpClient&) = delete;
  QmpClient& operator=(const QmpClient&) = delete;

  // Connects, reads the greeting and leaves capability negotiation; false with the cause.
  bool Connect(const std::string& socketPath, std::chrono::milliseconds timeout, std::string* why);
  // Runs one command; false with QEMU's error (or the time-out) as the cause.
  bool Execute(const std::string& command, const nlohmann::json& arguments, std::chrono::milliseconds timeout,
               std::string* why);
  // Waits for DEVICE_DELETED of this device id (seen before or arriving now).
  bool WaitForDeviceDeleted(const std::string& id, std::chrono::milliseconds timeout, std::string* why);

 private:
  bool Read(nlohmann::json* message, std::chrono::steady_clock::time_point deadline, std::string* why);

  int fd_ = -1;
  std::string buffer_;
  std::vector<nlohmann::json> events_;
};

// Where one dock's converter sits in the guest.
struct UsbPlug {
  std::string id;      // the usb-serial device's id; its chardev is id + "-line"
  std::string bus;     // the controller's bus, xhci.0
  int port = 1;        // the port on that bus
  std::string serial;  // the converter's USB serial number
};

// The QMP commands, in order, that unplug a converter and that plug it back in with its line on
// `terminal` (a pseudo-terminal's slave). Between the unplug's device_del and chardev-remove
// QEMU's DEVICE_DELETED event must be awaited: the line stays in use until then.
std::vector<std::pair<std::string, nlohmann::json>> UnplugCommands(const UsbPlug& plug);
std::vector<std::pair<std::string, nlohmann::json>> PlugCommands(const UsbPlug& plug, const std::string& terminal);

class QmpUsbPort final : public DevicePort {
 public:
  QmpUsbPort(PtyPort& pty, QmpClient& qmp, UsbPlug plug, bool verbose)
      : pty_(pty), qmp_(qmp), plug_(std::move(plug)), verbose_(verbose) {}

  int HostBaud() const override { return pty_.HostBaud(); }
  void Transmit(const uint8_t* data, size_t size) override { pty_.Transmit(data, size); }
  // The converter is unplugged first (the guest's port is hung up as a real one is), then the
  // terminal goes.
  void Vanish() override;
  // A new terminal, then the converter plugged in with its line on it.
  void Appear() override;
  void LineRateChanged(int baud) override { pty_.LineRateChanged(baud); }

  // What went wrong with the last plug or unplug; empty when it went through.
  const std::string& lastError() const { return error_; }

 private:
  bool Run(const std::vector<std::pair<std::string, nlohmann::json>>& commands);

  PtyPort& pty_;
  QmpClient& qmp_;
  UsbPlug plug_;
  bool verbose_;
  bool plugged_ = false;
  std::string error_;
};

}  // namespace corva::sim
