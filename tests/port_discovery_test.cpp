// Port discovery: the port directories of this platform and the engine's use of them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/folder_port_directory.h"
#include "platform/sysfs_port_directory.h"
#include "support/engine_harness.h"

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
    if (!vendor.empty()) {
      Write(usb / "idVendor", vendor);
      Write(usb / "serial", serial);
    }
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

TEST_F(DiscoveryFixture, PresenceIsAPrefixMatch) {
  h.ports.serialPorts = {"ttyUSB12"};
  EXPECT_TRUE(h.worker->IsPortPresent("ttyUSB1"));
  EXPECT_TRUE(h.Logged("ttyUSB12 port 가 인식되었음 ^  ^\n"));
  EXPECT_FALSE(h.worker->IsPortPresent("ttyUSB2"));
  EXPECT_TRUE(h.Logged("ttyUSB2 port 가 없음 ㅠ  ㅠ\n"));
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
  EXPECT_TRUE(h.Logged("[WAIT_PORT_CONNECT]DBT_DEVNODES_CHANGED ttyUSB1"));
  EXPECT_EQ(h.serial.opens(), 1);
}

}  // namespace
}  // namespace corva
