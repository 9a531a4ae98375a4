// Port discovery: the port directories of this platform and the engine's use of them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "cli/own_port_directory.h"
#include "platform/folder_port_directory.h"
#include "platform/port_directories.h"
#include "platform/sysfs_port_directory.h"
#include "platform/device_instance_id.h"
#include "serial/port_names.h"
#include "support/cli_fixture.h"
#include "support/engine_harness.h"
#include "support/run_harness.h"
#include "ui_common/port_hints.h"

namespace corva {
namespace {

namespace fs = std::filesystem;

TEST(PortNames, SortWithNumbersInNumericOrder) {
  std::vector<std::string> names = {"ttyUSB10", "ttyUSB2", "ttyS1", "ttyACM0", "ttyUSB1", "ttyUSB02"};
  platform::SortPortNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"ttyACM0", "ttyS1", "ttyUSB1", "ttyUSB02", "ttyUSB2", "ttyUSB10"}));
}

// A fake sysfs and /dev in a temporary folder.
class FakeSysfs {
 public:
  FakeSysfs() : root_(fs::temp_directory_path() / ("corva-sysfs-" + std::to_string(getpid()) + "-" +
                                                   std::to_string(counter_++))) {
    fs::create_directories(root_ / "sys/class/tty");
    fs::create_directories(root_ / "dev");
  }
  ~FakeSysfs() { fs::remove_all(root_); }

  std::string sys() const { return (root_ / "sys").string(); }
  std::string dev() const { return (root_ / "dev").string(); }

  // A tty under a USB device with this vendor and serial number (vendor "" for none).
  void AddTty(const std::string& name, const std::string& vendor, const std::string& serial,
              const std::string& driver = "", const std::string& type = "") {
    const fs::path usb = root_ / "sys/devices/usb1" / ("1-" + serial);
    const fs::path device = usb / "1-1:1.0" / name;
    fs::create_directories(device);
    if (!vendor.empty()) AddUsbDevice(vendor, serial);
    if (!driver.empty()) {
      fs::create_directories(root_ / "sys/bus/usb-serial/drivers" / driver);
      fs::create_directory_symlink(root_ / "sys/bus/usb-serial/drivers" / driver, device / "driver");
    }
    const fs::path entry = root_ / "sys/class/tty" / name;
    fs::create_directories(entry);
    fs::create_directory_symlink(device, entry / "device");
    if (!type.empty()) Write(entry / "type", type);
    Write(root_ / "dev" / name, "");
  }
  // A USB device on the bus (listed in bus/usb/devices), with no tty unless AddTty gives it one.
  void AddUsbDevice(const std::string& vendor, const std::string& serial) {
    const fs::path usb = root_ / "sys/devices/usb1" / ("1-" + serial);
    fs::create_directories(usb / "1-1:1.0");
    Write(usb / "idVendor", vendor);
    Write(usb / "serial", serial);
    const fs::path bus = root_ / "sys/bus/usb/devices";
    fs::create_directories(bus);
    if (!fs::is_symlink(bus / ("1-" + serial))) fs::create_directory_symlink(usb, bus / ("1-" + serial));
    // The interface is listed too, as sysfs lists it; it has no vendor of its own.
    if (!fs::is_symlink(bus / ("1-" + serial + ":1.0"))) {
      fs::create_directory_symlink(usb / "1-1:1.0", bus / ("1-" + serial + ":1.0"));
    }
  }
  void AddVirtualTty(const std::string& name) { fs::create_directories(root_ / "sys/class/tty" / name); }
  void RemoveTty(const std::string& name) {
    fs::remove_all(root_ / "sys/class/tty" / name);
    fs::remove(root_ / "dev" / name);
  }
  void AddById(const std::string& link, const std::string& tty) {
    fs::create_directories(root_ / "dev/serial/by-id");
    fs::create_symlink(root_ / "dev" / tty, root_ / "dev/serial/by-id" / link);
  }

 private:
  static void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text << "\n"; }
  static inline int counter_ = 0;
  fs::path root_;
};

TEST(SysfsPortDirectory, ListsPresentPortsAndTheConverters) {
  FakeSysfs fake;
  fake.AddVirtualTty("tty0");
  fake.AddTty("ttyS0", "", "", "", "0");     // a legacy UART without hardware
  fake.AddTty("ttyS1", "", "", "", "4");
  fake.AddTty("ttyUSB10", "0403", "FT10");
  fake.AddTty("ttyUSB2", "0403", "FT02");
  fake.AddTty("ttyACM0", "2341", "AR01");
  fake.AddTty("ttyUSB3", "10c4", "SL03", "ftdi_sio");  // the driver alone is enough
  fake.AddById("usb-FTDI_FT232R_FT02-if00-port0", "ttyUSB2");
  platform::SysfsPortDirectory dir(fake.sys(), fake.dev());

  const std::string stable = fake.dev() + "/serial/by-id/usb-FTDI_FT232R_FT02-if00-port0";
  EXPECT_EQ(dir.SerialPorts(), (std::vector<std::string>{stable, "ttyACM0", "ttyS1", "ttyUSB3", "ttyUSB10"}));
  const auto devices = dir.ConverterDevices();
  std::vector<std::string> ports;
  for (const auto& d : devices) ports.insert(ports.end(), d.portNames.begin(), d.portNames.end());
  EXPECT_EQ(ports, (std::vector<std::string>{stable, "ttyUSB3", "ttyUSB10"}));
  EXPECT_EQ(dir.DevicePath("ttyUSB10"), fake.dev() + "/ttyUSB10");
  EXPECT_EQ(dir.DevicePath(stable), stable);
}

TEST(SysfsPortDirectory, ConverterBackUnderAnotherKernelNameKeepsItsName) {
  FakeSysfs fake;
  fake.AddTty("ttyUSB0", "0403", "FTA1");
  platform::SysfsPortDirectory dir(fake.sys(), fake.dev());
  EXPECT_EQ(dir.SerialPorts(), std::vector<std::string>{"ttyUSB0"});
  // The old descriptor still holds ttyUSB0, so the device comes back as ttyUSB1.
  fake.RemoveTty("ttyUSB0");
  fake.AddTty("ttyUSB1", "0403", "FTA1");
  EXPECT_EQ(dir.SerialPorts(), std::vector<std::string>{"ttyUSB0"});
  EXPECT_EQ(dir.DevicePath("ttyUSB0"), fake.dev() + "/ttyUSB1");
}

// Without udev's links, converters are followed by their USB serial numbers through
// re-enumerations: each name leads to its own dock, whatever kernel name it came back under.
TEST(SysfsPortDirectory, ConvertersKeepTheirNamesByTheirSerialNumbers) {
  struct Back {
    std::string kernelName;
    std::string serial;
  };
  struct Case {
    const char* name;
    std::vector<Back> back;  // after FTA1 on ttyUSB0 and FTA2 on ttyUSB1 were both unplugged
    std::vector<std::pair<std::string, std::string>> ports;  // each listed name and its node
  };
  const std::vector<Case> cases = {
      {"both back in their places", {{"ttyUSB0", "FTA1"}, {"ttyUSB1", "FTA2"}},
       {{"ttyUSB0", "ttyUSB0"}, {"ttyUSB1", "ttyUSB1"}}},
      {"the second back first, on the first's kernel name", {{"ttyUSB0", "FTA2"}}, {{"ttyUSB1", "ttyUSB0"}}},
      {"both back under each other's kernel names", {{"ttyUSB0", "FTA2"}, {"ttyUSB1", "FTA1"}},
       {{"ttyUSB0", "ttyUSB1"}, {"ttyUSB1", "ttyUSB0"}}},
      // A new converter on the first's old kernel name is that name now; the first, elsewhere,
      // is called by its kernel name.
      {"a new converter on the first's old kernel name", {{"ttyUSB0", "FTB9"}, {"ttyUSB2", "FTA1"}},
       {{"ttyUSB0", "ttyUSB0"}, {"ttyUSB2", "ttyUSB2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSysfs fake;
    fake.AddTty("ttyUSB0", "0403", "FTA1");
    fake.AddTty("ttyUSB1", "0403", "FTA2");
    platform::SysfsPortDirectory dir(fake.sys(), fake.dev());
    ASSERT_EQ(dir.SerialPorts(), (std::vector<std::string>{"ttyUSB0", "ttyUSB1"}));
    fake.RemoveTty("ttyUSB0");
    fake.RemoveTty("ttyUSB1");
    EXPECT_TRUE(dir.SerialPorts().empty());
    // One at a time, as the kernel adds them, each seen by a scan (an event's) before the next.
    for (const auto& b : c.back) {
      fake.AddTty(b.kernelName, "0403", b.serial);
      (void)dir.SerialPorts();
    }
    std::vector<std::string> names;
    for (const auto& [name, node] : c.ports) {
      names.push_back(name);
      EXPECT_EQ(dir.DevicePath(name), fake.dev() + "/" + node) << name;
    }
    EXPECT_EQ(dir.SerialPorts(), names);
  }
}

// A converter that another driver holds (brltty takes FTDI converters on some distributions):
// on the bus, but no tty below it.
TEST(SysfsPortDirectory, TellsAConverterWithoutAPort) {
  struct Case {
    const char* name;
    std::function<void(FakeSysfs&)> setup;
    bool withoutPort;
  };
  const std::vector<Case> cases = {
      {"nothing on the bus", [](FakeSysfs&) {}, false},
      {"a converter with its tty", [](FakeSysfs& f) { f.AddTty("ttyUSB0", "0403", "FT01"); }, false},
      {"a converter held by another driver", [](FakeSysfs& f) { f.AddUsbDevice("0403", "FT01"); }, true},
      {"one converter with a tty, another without",
       [](FakeSysfs& f) {
         f.AddTty("ttyUSB0", "0403", "FT01");
         f.AddUsbDevice("0403", "FT02");
       },
       true},
      {"another vendor's device without a tty", [](FakeSysfs& f) { f.AddUsbDevice("046d", "LG01"); }, false},
      {"another vendor's serial port", [](FakeSysfs& f) { f.AddTty("ttyACM0", "2341", "AR01"); }, false},
  };
  for (const auto& c : cases) {
    FakeSysfs fake;
    c.setup(fake);
    platform::SysfsPortDirectory dir(fake.sys(), fake.dev());
    EXPECT_EQ(platform::ConverterWithoutPort(dir), c.withoutPort) << c.name;
  }
  // Port folders and fixed lists never have one.
  EXPECT_FALSE(platform::ConverterWithoutPort(platform::StaticPortDirectory()));
}

// The hint goes with "CorvaDock not found" alone, and the port list is read only then.
TEST(PortHints, ConverterWithoutAPortOnlyExplainsANotFoundDock) {
  struct Case {
    int outcome;
    bool withoutPort;
    bool hinted;
  };
  for (const Case c : {Case{IDS_CORVADOCK_NOT_FOUND, true, true}, Case{IDS_CORVADOCK_NOT_FOUND, false, false},
                       Case{IDS_CONNECTION_FAIL, true, false}, Case{IDS_UPGRADE_COMPLETE_2, true, false}}) {
    int asked = 0;
    const char* hint = ui::NotFoundHint(c.outcome, [&] {
      ++asked;
      return c.withoutPort;
    });
    EXPECT_EQ(hint != nullptr, c.hinted) << c.outcome;
    EXPECT_EQ(asked, c.outcome == IDS_CORVADOCK_NOT_FOUND ? 1 : 0) << c.outcome;
  }
  const std::string text = ui::ConverterWithoutPortHint();
  EXPECT_NE(text.find("brltty"), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

// ModemManager probes new serial ports with AT commands, and a dock answers them: the rule keeps
// it off the converter. Its number must be below ModemManager's own rules (77-mm-*).
TEST(UdevRule, GivesTheSeatAccessAndKeepsModemManagerOff) {
  const fs::path rules = fs::path(CORVA_SOURCE_DIR) / "resources/udev/70-corvadock.rules";
  std::ifstream in(rules);
  ASSERT_TRUE(in) << rules;
  bool uaccess = false, modemManagerOff = false;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' || line.find("{idVendor}==\"0403\"") == std::string::npos) continue;
    uaccess = uaccess || (line.find("SUBSYSTEM==\"tty\"") != std::string::npos &&
                          line.find("TAG+=\"uaccess\"") != std::string::npos);
    modemManagerOff = modemManagerOff || line.find("ENV{ID_MM_DEVICE_IGNORE}=\"1\"") != std::string::npos;
  }
  EXPECT_TRUE(uaccess);
  EXPECT_TRUE(modemManagerOff);
  EXPECT_LT(std::stoi(rules.filename().string()), 77);
}

// With udev's stable links the converter is listed by its /dev/serial/by-id/ name; the kernel
// node a user types (its path or its name) stands for it.
TEST(SysfsPortDirectory, ATypedDeviceNodeIsTheListedLinkToIt) {
  FakeSysfs fake;
  fake.AddTty("ttyUSB2", "0403", "FT02");
  fake.AddTty("ttyUSB3", "0403", "FT03");
  fake.AddById("usb-FTDI_FT232R_FT02-if00-port0", "ttyUSB2");
  platform::SysfsPortDirectory dir(fake.sys(), fake.dev());
  const std::string stable = fake.dev() + "/serial/by-id/usb-FTDI_FT232R_FT02-if00-port0";
  const auto node = [&dir](const std::string& name) { return platform::PortDeviceNode(dir, name); };
  EXPECT_FALSE(node(stable).empty());
  EXPECT_EQ(node(stable), node(fake.dev() + "/ttyUSB2"));
  struct Case {
    std::string typed;
    std::string given;
  };
  for (const auto& c : {Case{fake.dev() + "/ttyUSB2", stable}, Case{stable, stable}, Case{"ttyUSB3", "ttyUSB3"},
                        Case{fake.dev() + "/ttyUSB9", fake.dev() + "/ttyUSB9"}}) {
    EXPECT_EQ(SystemPortName(c.typed, dir.SerialPorts(), node), c.given) << c.typed;
  }
  EXPECT_EQ(platform::PortDeviceNode(dir, fake.dev() + "/ttyUSB9"), "");
}

// The converter's USB serial number behind a port, for the run history: the serial of the USB
// device above the port's tty, whatever name the port is given by.
TEST(SysfsPortDirectory, UsbSerialOfAPort) {
  FakeSysfs fake;
  fake.AddTty("ttyUSB2", "0403", "FT02");
  fake.AddTty("ttyS0", "", "none");  // a built-in UART: no USB device above it
  fake.AddById("usb-FTDI_FT232R_FT02-if00-port0", "ttyUSB2");
  platform::SysfsPortDirectory dir(fake.sys(), fake.dev());
  const struct {
    std::string port;
    std::string serial;
  } cases[] = {
      {fake.dev() + "/serial/by-id/usb-FTDI_FT232R_FT02-if00-port0", "FT02"},
      {fake.dev() + "/ttyUSB2", "FT02"},
      {"ttyUSB2", "FT02"},
      {"ttyS0", ""},
      {"ttyUSB9", ""},  // no such device
  };
  for (const auto& c : cases) EXPECT_EQ(platform::PortUsbSerial(dir, c.port), c.serial) << c.port;
}

TEST(DeviceInstanceId, UsbSerialNumber) {
  const struct {
    const char* id;
    const char* serial;
  } cases[] = {
      {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "A50285BIA"},
      {"ftdibus\\vid_0403+pid_6010+FT4X7Q2LB\\0000", "FT4X7Q2LB"},  // the second port of a dual converter
      {"USB\\VID_0403&PID_6001\\A50285BI", "A50285BI"},
      {"USB\\VID_0403&PID_6001\\5&2A3B4C5D&0&2", ""},  // Windows made the instance up: no serial
      {"FTDIBUS\\VID_0403+PID_6001\\0000", ""},         // no serial part
      {"FTDIBUS\\VID_0403+PID_6001+\\0000", ""},
      {"FTDIBUS\\VID_0403+PID_6001+A502 5BIA\\0000", ""},
      {"ACPI\\PNP0501\\1", ""},                        // a built-in port
      {"FTDIBUS", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::UsbSerialOfInstanceId(c.id), c.serial) << c.id;
}

TEST(FolderPortDirectory, EntriesArePortsAndChangesAreReported) {
  const fs::path folder = fs::temp_directory_path() / ("corva-ports-" + std::to_string(getpid()));
  fs::create_directories(folder);
  fs::create_symlink("/dev/null", folder / "dock2");
  fs::create_symlink("/dev/null", folder / "dock10");
  platform::FolderPortDirectory dir(folder.string());
  EXPECT_EQ(dir.SerialPorts(), (std::vector<std::string>{folder.string() + "/dock2", folder.string() + "/dock10"}));

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<unsigned, std::string>> events;
  dir.Watch([&](unsigned event, const std::string& port) {
    std::lock_guard lock(mutex);
    events.emplace_back(event, port);
    changed.notify_all();
  });
  fs::remove(folder / "dock2");
  fs::create_symlink("/dev/null", folder / "dock3");
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(3), [&] { return events.size() >= 4; }));
  EXPECT_EQ(events[0], std::make_pair(platform::kDeviceRemoveComplete, folder.string() + "/dock2"));
  EXPECT_EQ(events[1].first, platform::kDeviceNodesChanged);
  EXPECT_EQ(events[2], std::make_pair(platform::kDeviceArrival, folder.string() + "/dock3"));
  lock.unlock();
  dir.Watch(nullptr);
  fs::remove_all(folder);
}

// A handler that asks the directory for its ports again, as a station's dock does on every
// change (to tell its own port's from another dock's), is answered: the directory does not hold
// its own lock while it calls the handler. A directory that does never delivers the second
// event; the directory is then left behind with its stuck thread, so the test fails instead of
// hanging in the directory's destructor.
TEST(PortDirectoryWatch, AHandlerMayAskForThePortsAgain) {
  struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<unsigned, size_t>> events;  // the event and the ports listed in it
  };
  struct Case {
    const char* name;
    std::function<std::unique_ptr<platform::PortDirectory>(const fs::path& root)> make;
    std::function<void(const fs::path& root)> plugIn;
  };
  const std::vector<Case> cases = {
      {"system serial ports (a sysfs tree)",
       [](const fs::path& root) {
         fs::create_directories(root / "sys/class/tty");
         fs::create_directories(root / "dev");
         return std::make_unique<platform::SysfsPortDirectory>((root / "sys").string(), (root / "dev").string());
       },
       [](const fs::path& root) {
         const fs::path device = root / "sys/devices/usb1/1-1/1-1:1.0/ttyUSB0";
         fs::create_directories(device);
         std::ofstream(root / "sys/devices/usb1/1-1/idVendor") << "0403\n";
         fs::create_directories(root / "sys/class/tty/ttyUSB0");
         fs::create_directory_symlink(device, root / "sys/class/tty/ttyUSB0/device");
         std::ofstream(root / "dev/ttyUSB0") << "";
       }},
      {"a port folder",
       [](const fs::path& root) {
         fs::create_directories(root / "ports");
         return std::make_unique<platform::FolderPortDirectory>((root / "ports").string());
       },
       [](const fs::path& root) { fs::create_symlink("/dev/null", root / "ports/dock1"); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root =
        fs::temp_directory_path() / ("corva-watch-" + std::to_string(getpid()) + "-" + std::to_string(n++));
    fs::remove_all(root);
    auto dir = c.make(root);
    auto seen = std::make_shared<Seen>();
    platform::PortDirectory* lookup = dir.get();
    dir->Watch([seen, lookup](unsigned event, const std::string&) {
      const size_t ports = lookup->SerialPorts().size() + lookup->ConverterDevices().size();
      std::lock_guard lock(seen->mutex);
      seen->events.emplace_back(event, ports);
      seen->changed.notify_all();
    });
    c.plugIn(root);
    std::unique_lock lock(seen->mutex);
    const bool both = seen->changed.wait_for(lock, std::chrono::seconds(5), [&] { return seen->events.size() >= 2; });
    if (!both) {
      lock.unlock();
      (void)dir.release();  // its watcher is stuck inside the handler: joining it would hang
      ADD_FAILURE() << "the second event never came: the directory's lock is held around the handler";
      continue;
    }
    EXPECT_EQ(seen->events[0], std::make_pair(platform::kDeviceArrival, size_t{2}));
    EXPECT_EQ(seen->events[1], std::make_pair(platform::kDeviceNodesChanged, size_t{2}));
    lock.unlock();
    dir->Watch(nullptr);
    dir.reset();
    fs::remove_all(root);
  }
}

struct DiscoveryFixture : ::testing::Test {
  test::EngineHarness h;
};

TEST_F(DiscoveryFixture, KeepsPresentConverterPortsInMapOrder) {
  h.ports.serialPorts = {"ttyS1", "ttyUSB5", "ttyUSB9", "ttyUSB7"};
  h.ports.converters = {{"usb/a", {"ttyUSB9"}}, {"usb/b", {"ttyUSB5", "ttyusb7"}}, {"usb/c", {"ttyUSB4"}}};
  EXPECT_EQ(h.worker->SearchComPorts(), 2);
  ASSERT_EQ(h.worker->m_portInfo.size(), 2u);
  EXPECT_EQ(h.worker->m_portInfo[0].port_name, "ttyUSB5");
  EXPECT_EQ(h.worker->m_portInfo[1].port_name, "ttyUSB9");  // ttyusb7 differs in case; ttyUSB4 is absent
  EXPECT_TRUE(h.Logged("found in Registry, FTDI 3 port\n"));
  EXPECT_TRUE(h.Logged("found match FTDI-current port ttyUSB5 port\n"));
  EXPECT_TRUE(h.Logged("search complete 2 port\n"));
}

TEST_F(DiscoveryFixture, NoConverterMeansNoCandidates) {
  h.ports.serialPorts = {"ttyS1"};
  EXPECT_EQ(h.worker->SearchComPorts(), 0);
  EXPECT_TRUE(h.Logged("found in Registry, FTDI 0 port\n"));
  EXPECT_FALSE(h.LoggedContaining("search complete"));
}

// While the engine waits for its port, another port whose name begins with the same text (COM30
// beside COM3, a factory PC's many converters) is not the port back.
TEST_F(DiscoveryFixture, PresenceIsAWholeNameMatch) {
  struct Case {
    const char* waiting;
    std::vector<std::string> listed;
    bool present;
  };
  const std::vector<Case> cases = {
      {"COM3", {"COM30", "COM31", "COM39"}, false},
      {"COM3", {"COM30", "COM3"}, true},
      {"COM1", {"COM12"}, false},
      {"ttyUSB1", {"ttyUSB12", "ttyUSB10"}, false},
      {"ttyUSB1", {"ttyUSB1"}, true},
      {"COM5", {"com5"}, false},  // names keep their case, as the serial-port map has them
      {"/tmp/ports/corvadock", {"/tmp/ports/corvadock2"}, false},
      {"/tmp/ports/corvadock", {"/tmp/ports/corvadock", "/tmp/ports/corvadock2"}, true},
      {"COM3", {}, false},
  };
  for (const auto& c : cases) {
    test::EngineHarness e;
    e.ports.serialPorts = c.listed;
    EXPECT_EQ(e.worker->IsPortPresent(c.waiting), c.present) << c.waiting;
    if (c.present) {
      EXPECT_TRUE(e.Logged(std::string(c.waiting) + " port 가 인식되었음 ^  ^\n")) << c.waiting;
    } else {
      EXPECT_TRUE(e.Logged(std::string(c.waiting) + " port 가 없음 ㅠ  ㅠ\n")) << c.waiting;
    }
  }
}

TEST_F(DiscoveryFixture, ArrivalReconnectsOnlyWhileWaitingForThatPort) {
  auto& w = *h.worker;
  w.m_strPortName = "ttyUSB0";
  w.m_bPortKnown = 1;
  h.ports.Notify(platform::kDeviceArrival, "ttyUSB1");  // another port: ignored
  h.ports.Notify(platform::kDeviceArrival, "ttyUSB0");  // not waiting: logged only
  h.loop.RunUntilIdle();
  EXPECT_EQ(h.serial.opens(), 0);
  EXPECT_EQ(h.LogCount("DBT_DEVICEARRIVAL ttyUSB0"), 1u);
  EXPECT_FALSE(h.LoggedContaining("DBT_DEVICEARRIVAL ttyUSB1"));

  w.m_bWaitReconnect = 1;
  w.SetEngineTimer(IDT_CORVADOCK_CONNECT_TIMER);
  h.ports.Notify(platform::kDeviceRemoveComplete, "ttyUSB0");
  h.ports.Notify(platform::kDeviceArrival, "ttyUSB0");
  h.loop.RunUntilIdle();
  EXPECT_TRUE(h.Logged("DBT_DEVICEREMOVECOMPLETE ttyUSB0"));
  EXPECT_EQ(h.serial.opens(), 1);
  EXPECT_EQ(w.m_bWaitReconnect, 0);
  EXPECT_FALSE(h.loop.IsTimerRunning(h.worker.get(), IDT_CORVADOCK_CONNECT_TIMER));
}

TEST_F(DiscoveryFixture, NodesChangedReconnectsWhenThePortIsListed) {
  auto& w = *h.worker;
  w.m_strPortName = "ttyUSB1";
  w.m_bPortKnown = 1;
  w.m_bWaitReconnect = 1;
  h.ports.serialPorts = {"ttyUSB12"};
  h.ports.Notify(platform::kDeviceNodesChanged, "");
  h.loop.RunUntilIdle();
  EXPECT_TRUE(h.Logged("DBT_DEVNODES_CHANGED 발생"));
  EXPECT_FALSE(h.LoggedContaining("[WAIT_PORT_CONNECT]"));  // ttyUSB12 is another port
  EXPECT_EQ(h.serial.opens(), 0);
  EXPECT_EQ(w.m_bWaitReconnect, 1);

  h.ports.serialPorts = {"ttyUSB1", "ttyUSB12"};
  h.ports.Notify(platform::kDeviceNodesChanged, "");
  h.loop.RunUntilIdle();
  EXPECT_TRUE(h.Logged("[WAIT_PORT_CONNECT]DBT_DEVNODES_CHANGED ttyUSB1"));
  EXPECT_EQ(h.serial.opens(), 1);
  EXPECT_EQ(w.m_bWaitReconnect, 0);
}

// The dock's port vanishes at the loader switch and comes back 30 s later (a loader that erases
// before it enumerates), while a port whose name begins with the dock's stays present all along:
// the engine waits for the dock's own port and the run succeeds.
TEST(DiscoveryWholeRun, AnotherPortWithTheSamePrefixIsNotTheDockBack) {
  struct Case {
    const char* dock;
    const char* other;
  };
  for (const Case c : {Case{"COM3", "COM30"}, Case{"ttyUSB1", "ttyUSB10"},
                       Case{"/tmp/ports/corvadock", "/tmp/ports/corvadock2"}}) {
    test::RunHarness h;
    h.engine.ports.serialPorts.push_back(c.other);
    sim::DeviceConfig dock = test::MeridoxDevice();
    dock.loaderBootMs = 30000;
    h.AddDevice(c.dock, dock);
    const std::string firmware = h.WritePackage({{"stack.bin", test::MeridoxStack("1.0.27")}});
    ASSERT_TRUE(h.Run(firmware)) << c.dock;
    EXPECT_EQ(h.Outcome(), IDS_UPGRADE_COMPLETE_2) << c.dock;
    EXPECT_FALSE(h.engine.LoggedContaining(std::string(c.other) + " port 가 인식되었음")) << c.dock;
  }
}

// What the user typed for --port or in Port Setup, and the name the engine is given.
TEST(PortNames, WhatTheUserTypedBecomesTheListedName) {
  struct Case {
    const char* typed;
    std::vector<std::string> listed;
    const char* given;
  };
  const std::vector<Case> cases = {
      {"COM5", {"COM1", "COM5"}, "COM5"},
      {"com5", {"COM1", "COM5"}, "COM5"},
      {"Com5", {"COM5"}, "COM5"},
      {"\\\\.\\COM5", {"COM1", "COM5"}, "COM5"},
      {"\\\\.\\com5", {"COM5"}, "COM5"},
      {"com5", {"COM50", "COM51"}, "com5"},          // a whole name, never a prefix
      {"COM50", {"COM5"}, "COM50"},
      {"\\\\.\\COM7", {"COM5"}, "\\\\.\\COM7"},  // not listed: as typed
      {"ttyusb0", {"ttyS1", "ttyUSB0"}, "ttyUSB0"},
      {"/dev/ttyUSB0", {"ttyS1", "ttyUSB0"}, "ttyUSB0"},
      {"/dev/pts/3", {"ttyUSB0"}, "/dev/pts/3"},   // a pseudo-terminal
      {"ttyACM0", {"ttyacm0", "ttyACM0"}, "ttyACM0"},  // the exact name first
      {"/tmp/ports/CorvaDock", {"/tmp/ports/corvadock"}, "/tmp/ports/corvadock"},
      {"COM5", {}, "COM5"},
      {"", {"COM5"}, ""},
      {"\\\\.\\", {"COM5"}, "\\\\.\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(SystemPortName(c.typed, c.listed), c.given) << c.typed;
}

// A station's dock sees only its own port: with docks on COM3 and COM30, COM30 is not COM3's.
TEST(OwnPortDirectory, TheOwnPortIsTheWholeName) {
  auto all = std::make_unique<platform::StaticPortDirectory>();
  platform::StaticPortDirectory& ports = *all;
  ports.SetConverterPorts({"COM3", "COM30", "COM31"});
  cli::OwnPortDirectory own(std::move(all), "COM3");
  EXPECT_EQ(own.SerialPorts(), std::vector<std::string>{"COM3"});
  const auto devices = own.ConverterDevices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].portNames, std::vector<std::string>{"COM3"});

  std::vector<std::pair<unsigned, std::string>> seen;
  own.Watch([&](unsigned event, const std::string& port) { seen.emplace_back(event, port); });
  // COM3's dock reboots while COM30's stays: COM3's removal passes, and nothing of COM30's.
  ports.serialPorts = {"COM30", "COM31"};
  ports.Notify(platform::kDeviceRemoveComplete, "COM3");
  ports.Notify(platform::kDeviceNodesChanged, "");
  ports.serialPorts = {"COM31"};
  ports.Notify(platform::kDeviceRemoveComplete, "COM30");
  ports.Notify(platform::kDeviceNodesChanged, "");
  ports.serialPorts = {"COM30", "COM31"};
  ports.Notify(platform::kDeviceArrival, "COM30");
  ports.Notify(platform::kDeviceNodesChanged, "");
  EXPECT_EQ(seen, (std::vector<std::pair<unsigned, std::string>>{{platform::kDeviceRemoveComplete, "COM3"},
                                                                 {platform::kDeviceNodesChanged, ""}}));
  EXPECT_TRUE(own.SerialPorts().empty());
  own.Watch(nullptr);
}

// corvadock-cli hands the engine the port as the system lists it: typed in another case, the
// dock's port is found (a Windows user's com5 is COM5; here a port folder's entry).
struct TypedPortFixture : test::CliProcessFixture {};

TEST_F(TypedPortFixture, APortTypedInAnotherCaseIsTheListedPort) {
  auto sim = StartSimulator();
  const auto run = Cli({"--port", ports + "/CorvaDock", "--identify"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("dock: " + ports + "/corvadock at 115200 baud"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace corva
