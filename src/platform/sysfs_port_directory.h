// The machine's serial ports, read from sysfs: the present ttys with a device behind them, and
// among them the ports of the FTDI USB-serial converter (USB vendor 0403 above the tty, or the
// ftdi_sio driver). Works with or without udevd. Ports are named by their stable udev link
// (/dev/serial/by-id/...) when one exists, else by their kernel name (ttyUSB0); a converter that
// comes back under another kernel name keeps the name it had, recognised by its USB serial number.
//
// Changes are reported from libudev's monitor (udev events when udevd runs, kernel events
// otherwise), or from inotify on /dev when no monitor can be had or the tree is not the machine's
// own. The handler is called without the directory's lock held: it may ask for the ports again.
#pragma once

#include <map>
#include <mutex>

#include "platform/port_directory.h"
#include "platform/stoppable_thread.h"

namespace corva::platform {

class SysfsPortDirectory final : public PortDirectory {
 public:
  explicit SysfsPortDirectory(std::string sysfsRoot = "/sys", std::string devRoot = "/dev");
  ~SysfsPortDirectory() override;

  std::vector<std::string> SerialPorts() const override;
  std::vector<ConverterDevice> ConverterDevices() const override;
  void Watch(ChangeHandler handler) override;
  std::string Describe() const override { return "system serial ports (" + source_ + ")"; }
  std::string DevicePath(const std::string& portName) const override;
  // A USB device with the FTDI vendor id on the bus (sysfs bus/usb/devices) with no tty below it:
  // another driver holds the converter (brltty claims FTDI converters on some distributions).
  bool ConverterWithoutPort() const;

  // One tty as sysfs shows it.
  struct Tty {
    std::string kernelName;   // ttyUSB0
    std::string portName;     // what the engine calls it
    bool converter = false;
    std::string usbDevice;    // sysfs path of the USB device above it, if any
    std::string usbSerial;
  };
  std::vector<Tty> Scan() const;

  // The USB serial number of the device above a tty's device node (/dev/ttyUSB0, links
  // resolved), as sysfs gives it; empty when the tty has no USB device or it gives none.
  std::string UsbSerialOfNode(const std::string& deviceNode) const;

 private:
  std::string StableName(const std::string& kernelName) const;
  void StopWatching();
  void WatchThread(int stopFd);
  void Deliver(unsigned event, const std::string& kernelName);

  std::string sysfs_;
  std::string dev_;
  std::string source_ = "not watched";
  mutable std::mutex mutex_;
  // A converter's first kernel name by its USB serial number, and where it is now.
  mutable std::map<std::string, std::string> nameBySerial_;
  mutable std::map<std::string, std::string> kernelByName_;
  ChangeHandler handler_;
  StoppableThread watcher_;
  void* udev_ = nullptr;
  void* monitor_ = nullptr;
  int inotifyFd_ = -1;
};

}  // namespace corva::platform
