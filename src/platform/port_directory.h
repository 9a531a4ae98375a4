// Where the serial ports of the machine are listed, and how their arrival and removal is reported.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace corva::platform {

// Device-change events, with the numbers of the platform broadcast they stand for.
constexpr unsigned kDeviceNodesChanged = 0x0007;   // DBT_DEVNODES_CHANGED
constexpr unsigned kDeviceArrival = 0x8000;        // DBT_DEVICEARRIVAL
constexpr unsigned kDeviceRemoveComplete = 0x8004; // DBT_DEVICEREMOVECOMPLETE

// One device of the USB-serial converter's driver and the ports it holds.
struct ConverterDevice {
  std::string instancePath;  // where the device sits (a sysfs path, a folder entry)
  std::vector<std::string> portNames;
};

class PortDirectory {
 public:
  using ChangeHandler = std::function<void(unsigned event, const std::string& portName)>;

  virtual ~PortDirectory() = default;
  // The serial ports present now, in a stable order (the serial-port map).
  virtual std::vector<std::string> SerialPorts() const = 0;
  // The present devices of the converter's driver, with their ports.
  virtual std::vector<ConverterDevice> ConverterDevices() const = 0;
  // Starts reporting device changes; the handler may be called on any thread, and may call this
  // directory's lookups (never Watch itself). Stop with nullptr.
  virtual void Watch(ChangeHandler handler) = 0;
  // A short name for the log: where the list comes from.
  virtual std::string Describe() const = 0;
  // The device node a port name opens: the name itself when it is a path, else under /dev/; a
  // device that came back under another kernel name is opened where it is now.
  virtual std::string DevicePath(const std::string& portName) const;
};

// Sorts names by text, with the numbers inside them in numeric order (ttyUSB2 before ttyUSB10).
void SortPortNames(std::vector<std::string>& names);
bool PortNameLess(const std::string& a, const std::string& b);

// A fixed list, for tests.
class StaticPortDirectory final : public PortDirectory {
 public:
  std::vector<std::string> serialPorts;
  std::vector<ConverterDevice> converters;
  ChangeHandler handler;

  std::vector<std::string> SerialPorts() const override { return serialPorts; }
  std::vector<ConverterDevice> ConverterDevices() const override { return converters; }
  void Watch(ChangeHandler h) override { handler = std::move(h); }
  std::string Describe() const override { return "static"; }
  // Convenience: every port is a converter port of its own device.
  void SetConverterPorts(const std::vector<std::string>& ports) {
    serialPorts = ports;
    converters.clear();
    for (const auto& p : ports) converters.push_back({"usb/" + p, {p}});
  }
  void Notify(unsigned event, const std::string& port) {
    if (handler) handler(event, port);
  }
};

}  // namespace corva::platform
