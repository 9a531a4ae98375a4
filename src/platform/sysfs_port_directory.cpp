#include "platform/sysfs_port_directory.h"

#include <dirent.h>
#include <libudev.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace corva::platform {

namespace {

constexpr const char* kFtdiVendor = "0403";
constexpr const char* kFtdiDriver = "ftdi_sio";

std::string ReadAttribute(const std::string& path) {
  std::ifstream in(path);
  std::string value;
  std::getline(in, value);
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  return value;
}

// Resolves links to the one real path, so two routes to a device compare equal; empty when the
// path cannot be resolved.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Parent(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

bool Exists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

// The USB device above a tty's device folder (the first folder up with a vendor id), below the
// sysfs root; empty when there is none.
std::string UsbDeviceAbove(const std::string& device, const std::string& sysfsRoot) {
  for (std::string dir = device; !dir.empty() && dir.size() > sysfsRoot.size(); dir = Parent(dir)) {
    if (Exists(dir + "/idVendor")) return dir;
  }
  return {};
}

}  // namespace

SysfsPortDirectory::SysfsPortDirectory(std::string sysfsRoot, std::string devRoot)
    : sysfs_(std::move(sysfsRoot)), dev_(std::move(devRoot)) {}

SysfsPortDirectory::~SysfsPortDirectory() { StopWatching(); }

std::string SysfsPortDirectory::StableName(const std::string& kernelName) const {
  const std::string byId = dev_ + "/serial/by-id";
  for (const auto& link : ListFolder(byId)) {
    // A by-id link points at the device node, so the last part of its target is the kernel name.
    if (BaseName(RealPath(byId + "/" + link)) == kernelName) return byId + "/" + link;
  }
  return {};
}

std::vector<SysfsPortDirectory::Tty> SysfsPortDirectory::Scan() const {
  std::vector<Tty> ttys;
  const std::string classDir = sysfs_ + "/class/tty";
  for (const auto& name : ListFolder(classDir)) {
    const std::string entry = classDir + "/" + name;
    if (!Exists(entry + "/device")) continue;  // virtual terminals have no device
    // Legacy UARTs are listed whether or not the hardware exists; type 0 means there is none.
    if (Exists(entry + "/type") && ReadAttribute(entry + "/type") == "0") continue;
    Tty tty;
    tty.kernelName = name;
    const std::string device = RealPath(entry + "/device");
    tty.converter = BaseName(RealPath(device + "/driver")) == kFtdiDriver;
    tty.usbDevice = UsbDeviceAbove(device, sysfs_);
    if (!tty.usbDevice.empty()) {
      tty.usbSerial = ReadAttribute(tty.usbDevice + "/serial");
      if (ReadAttribute(tty.usbDevice + "/idVendor") == kFtdiVendor) tty.converter = true;
    }
    tty.portName = tty.converter ? StableName(name) : std::string();
    ttys.push_back(std::move(tty));
  }

  std::lock_guard lock(mutex_);
  // Without stable links, a converter keeps the kernel name it first had, found by its USB
  // serial number: one that came back while its old node was still held open is ttyUSB1 now,
  // and two docks rebooting at once may come back under each other's kernel names.
  for (auto& tty : ttys) {
    if (!tty.portName.empty()) continue;
    tty.portName = tty.kernelName;
    if (tty.converter && !tty.usbSerial.empty()) {
      tty.portName = nameBySerial_.emplace(tty.usbSerial, tty.kernelName).first->second;
    }
  }
  // Two ports called alike (a converter's first name is another device's kernel name now): the
  // one whose kernel name it is keeps it, the other goes by its own kernel name.
  for (bool renamed = true; renamed;) {
    renamed = false;
    for (auto& tty : ttys) {
      if (tty.portName == tty.kernelName) continue;
      const bool clash = std::any_of(ttys.begin(), ttys.end(), [&](const Tty& other) {
        return &other != &tty && other.portName == tty.portName;
      });
      if (clash) {
        tty.portName = tty.kernelName;
        renamed = true;
      }
    }
  }
  // Where each name is now; a gone port's entry stays, so that its removal can be named.
  for (const auto& tty : ttys) {
    std::erase_if(kernelByName_, [&](const auto& entry) {
      return entry.second == tty.kernelName && entry.first != tty.portName;
    });
    kernelByName_[tty.portName] = tty.kernelName;
  }
  return ttys;
}

std::string SysfsPortDirectory::UsbSerialOfNode(const std::string& deviceNode) const {
  const std::string node = RealPath(deviceNode);
  if (node.empty()) return {};
  const std::string device = RealPath(sysfs_ + "/class/tty/" + BaseName(node) + "/device");
  if (device.empty()) return {};
  const std::string usb = UsbDeviceAbove(device, sysfs_);
  return usb.empty() ? std::string() : ReadAttribute(usb + "/serial");
}

std::vector<std::string> SysfsPortDirectory::SerialPorts() const {
  std::vector<std::string> names;
  for (const auto& tty : Scan()) names.push_back(tty.portName);
  SortPortNames(names);
  return names;
}

std::vector<ConverterDevice> SysfsPortDirectory::ConverterDevices() const {
  std::vector<ConverterDevice> devices;
  auto ttys = Scan();
  // Sorted before grouping, so a device lists its ports in name order and the devices follow their
  // first port.
  std::sort(ttys.begin(), ttys.end(), [](const Tty& a, const Tty& b) { return PortNameLess(a.portName, b.portName); });
  for (const auto& tty : ttys) {
    if (!tty.converter) continue;
    const std::string instance = tty.usbDevice.empty() ? RealPath(sysfs_ + "/class/tty/" + tty.kernelName + "/device")
                                                       : tty.usbDevice;
    auto it = std::find_if(devices.begin(), devices.end(),
                           [&](const ConverterDevice& d) { return d.instancePath == instance; });
    if (it == devices.end()) {
      devices.push_back({instance, {tty.portName}});
    } else {
      it->portNames.push_back(tty.portName);
    }
  }
  return devices;
}

bool SysfsPortDirectory::ConverterWithoutPort() const {
  std::vector<std::string> withTty;
  for (const auto& tty : Scan()) {
    if (!tty.usbDevice.empty()) withTty.push_back(tty.usbDevice);
  }
  // Only USB devices have a vendor id; their interfaces (1-1:1.0) and hubs' ports do not.
  const std::string bus = sysfs_ + "/bus/usb/devices";
  for (const auto& entry : ListFolder(bus)) {
    // Bus entries are links; once resolved, they compare equal to the usbDevice paths Scan
    // collected.
    const std::string device = RealPath(bus + "/" + entry);
    if (device.empty() || ReadAttribute(device + "/idVendor") != kFtdiVendor) continue;
    if (std::find(withTty.begin(), withTty.end(), device) == withTty.end()) return true;
  }
  return false;
}

std::string SysfsPortDirectory::DevicePath(const std::string& portName) const {
  std::lock_guard lock(mutex_);
  if (!portName.empty() && portName.front() == '/') return portName;
  auto it = kernelByName_.find(portName);
  return dev_ + "/" + (it == kernelByName_.end() ? portName : it->second);
}

void SysfsPortDirectory::Watch(ChangeHandler handler) {
  StopWatching();
  if (!handler) return;
  {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  Scan();  // learn the present names, so a removal can be named
  // The kernel's and udev's events are of this machine's devices; a tree elsewhere (a copy, a
  // test's) is followed by its /dev alone.
  udev* context = sysfs_ == "/sys" ? udev_new() : nullptr;
  if (context) {
    const bool udevd = Exists("/run/udev/control");
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, udevd ? "udev" : "kernel");
    if (monitor && udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) >= 0 &&
        udev_monitor_enable_receiving(monitor) >= 0) {
      udev_ = context;
      monitor_ = monitor;
      source_ = udevd ? "udev" : "kernel";
    } else {
      if (monitor) udev_monitor_unref(monitor);
      udev_unref(context);
    }
  }
  if (!monitor_) {
    inotifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd_ >= 0 && inotify_add_watch(inotifyFd_, dev_.c_str(), IN_CREATE | IN_DELETE) >= 0) {
      source_ = "inotify";
    } else {
      if (inotifyFd_ >= 0) close(inotifyFd_);
      inotifyFd_ = -1;
      source_ = "not watched";
      return;
    }
  }
  watcher_.Start([this](int stopFd) { WatchThread(stopFd); });
}

void SysfsPortDirectory::StopWatching() {
  // The thread goes first because it still uses the monitor and the inotify descriptor released
  // below. mutex_ is taken only after the join, since the thread locks it in Deliver and a join
  // under it could wait forever.
  watcher_.Stop();
  if (monitor_) udev_monitor_unref(static_cast<udev_monitor*>(monitor_));
  if (udev_) udev_unref(static_cast<udev*>(udev_));
  monitor_ = nullptr;
  udev_ = nullptr;
  if (inotifyFd_ >= 0) close(inotifyFd_);
  inotifyFd_ = -1;
  std::lock_guard lock(mutex_);
  handler_ = nullptr;
}

void SysfsPortDirectory::Deliver(unsigned event, const std::string& kernelName) {
  std::string port = kernelName;
  if (event == kDeviceArrival) {
    for (const auto& tty : Scan()) {
      if (tty.kernelName == kernelName) port = tty.portName;
    }
  } else {
    std::lock_guard lock(mutex_);
    for (const auto& [name, kernel] : kernelByName_) {
      if (kernel == kernelName) port = name;
    }
  }
  // Called without the lock: a handler may ask for the ports again (a station's dock does, to
  // tell its own port's changes from another's), and the scan takes the lock. The copy stays
  // valid: StopWatching joins this thread before it drops the handler.
  ChangeHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  if (!handler) return;
  if (event != kDeviceNodesChanged) handler(event, port);
  handler(kDeviceNodesChanged, {});
}

void SysfsPortDirectory::WatchThread(int stopFd) {
  const int eventFd = monitor_ ? udev_monitor_get_fd(static_cast<udev_monitor*>(monitor_)) : inotifyFd_;
  // Room for 16 events with names of the greatest length; alignas lets the records be read in
  // place.
  alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
  for (;;) {
    pollfd fds[2] = {{eventFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) break;
    if (!(fds[0].revents & POLLIN)) continue;
    if (monitor_) {
      udev_device* device = udev_monitor_receive_device(static_cast<udev_monitor*>(monitor_));
      if (!device) continue;
      const char* action = udev_device_get_action(device);
      const char* name = udev_device_get_sysname(device);
      const std::string what = action ? action : "";
      if (name && what == "add") Deliver(kDeviceArrival, name);
      else if (name && what == "remove") Deliver(kDeviceRemoveComplete, name);
      else Deliver(kDeviceNodesChanged, {});
      // name points into device, so the release has to follow Deliver.
      udev_device_unref(device);
      continue;
    }
    const ssize_t n = read(inotifyFd_, buffer, sizeof buffer);
    for (char* p = buffer; n > 0 && p < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      // Records vary in length, so the step is the header plus event->len. It comes before the
      // filter so that a skipped record cannot hold the loop.
      p += sizeof(inotify_event) + event->len;
      if (event->len == 0 || std::string(event->name).rfind("tty", 0) != 0) continue;
      Deliver(event->mask & IN_CREATE ? kDeviceArrival : kDeviceRemoveComplete, event->name);
    }
  }
}

}  // namespace corva::platform
