// The registry port list, its device-change window and the registry settings store, against
// keys the tests write under a key of their own in HKEY_CURRENT_USER.
#include <gtest/gtest.h>

#include <windows.h>

#include <dbt.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/registry_port_directory.h"
#include "platform/win32/registry_settings.h"

namespace corva::platform::win32 {
namespace {

// A key of the test's own, deleted with everything below it at the end.
class TestKey {
 public:
  TestKey()
      : path_(L"Software\\CorvaDockTest\\" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++count_)) {
    RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
  }
  ~TestKey() {
    RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  }
  HKEY get() const { return key_; }
  std::string path() const { return std::string(path_.begin(), path_.end()); }

  void SetText(const std::wstring& sub, const std::wstring& name, const std::wstring& value) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(key_, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  void SetNumber(const std::wstring& sub, const std::wstring& name, DWORD value) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(key_, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
  }

 private:
  static inline int count_ = 0;
  std::wstring path_;
  HKEY key_ = nullptr;
};

const std::wstring kEnum = L"SYSTEM\\CurrentControlSet\\Enum\\";

// Two FTDI devices on COM5 and COM9 and an unrelated COM1; a third FTDI device is unplugged
// (its port is not in the serial-port map).
void WriteMachine(TestKey& key) {
  key.SetText(RegistryPortDirectory::kSerialCommKey, L"\\Device\\Serial0", L"COM1");
  key.SetText(RegistryPortDirectory::kSerialCommKey, L"\\Device\\VCP0", L"COM9");
  key.SetText(RegistryPortDirectory::kSerialCommKey, L"\\Device\\VCP1", L"COM5");
  const std::wstring service = std::wstring(RegistryPortDirectory::kServiceKey) + L"\\Enum";
  key.SetText(service, L"0", L"FTDIBUS\\VID_0403+PID_6001+AAA\\0000");
  key.SetText(service, L"1", L"FTDIBUS\\VID_0403+PID_6001+BBB\\0000");
  key.SetText(service, L"2", L"FTDIBUS\\VID_0403+PID_6001+CCC\\0000");
  key.SetNumber(service, L"Count", 3);
  key.SetNumber(service, L"NextInstance", 3);
  key.SetText(kEnum + L"FTDIBUS\\VID_0403+PID_6001+AAA\\0000\\Device Parameters", L"PortName", L"COM5");
  // Found deeper down, but never below a key named "Properties".
  key.SetText(kEnum + L"FTDIBUS\\VID_0403+PID_6001+BBB\\0000\\Device Parameters\\Properties", L"PortName", L"COM77");
  key.SetText(kEnum + L"FTDIBUS\\VID_0403+PID_6001+BBB\\0000\\Device Parameters\\Sub", L"portname", L"COM9");
  key.SetText(kEnum + L"FTDIBUS\\VID_0403+PID_6001+CCC\\0000\\Device Parameters", L"PortName", L"COM12");
}

TEST(RegistryPortDirectory, ReadsTheMapAndTheDriversDevices) {
  TestKey key;
  WriteMachine(key);
  RegistryPortDirectory directory(key.get());
  EXPECT_EQ(directory.SerialPorts(), (std::vector<std::string>{"COM1", "COM9", "COM5"}));
  const auto devices = directory.ConverterDevices();
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].instancePath, "FTDIBUS\\VID_0403+PID_6001+AAA\\0000");
  EXPECT_EQ(devices[0].portNames, std::vector<std::string>{"COM5"});
  EXPECT_EQ(devices[1].portNames, std::vector<std::string>{"COM9"});
  EXPECT_EQ(devices[2].portNames, std::vector<std::string>{"COM12"});
  EXPECT_EQ(directory.DevicePath("COM12"), "\\\\.\\COM12");
  EXPECT_EQ(directory.DevicePath("\\\\.\\COM3"), "\\\\.\\COM3");
}

// The driver's devices are the values of its service key's Enum subkey alone: the values of its
// other subkeys are settings, and an empty one would name the whole Enum tree (every device with
// a port, COM1 here among them).
TEST(RegistryPortDirectory, OnlyTheServiceKeysEnumListsDevices) {
  TestKey key;
  WriteMachine(key);
  const std::wstring service = RegistryPortDirectory::kServiceKey;
  key.SetText(service + L"\\Parameters", L"Setting", L"");
  key.SetText(service + L"\\Parameters", L"Other", L"ACPI\\PNP0501\\1");
  key.SetNumber(service + L"\\Parameters", L"Flags", 1);
  key.SetText(service + L"\\Enum", L"3", L"");
  key.SetText(kEnum + L"ACPI\\PNP0501\\1\\Device Parameters", L"PortName", L"COM1");
  RegistryPortDirectory directory(key.get());
  const auto devices = directory.ConverterDevices();
  std::vector<std::string> paths, ports;
  for (const auto& device : devices) {
    paths.push_back(device.instancePath);
    ports.insert(ports.end(), device.portNames.begin(), device.portNames.end());
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"FTDIBUS\\VID_0403+PID_6001+AAA\\0000", "FTDIBUS\\VID_0403+PID_6001+BBB\\0000",
                                             "FTDIBUS\\VID_0403+PID_6001+CCC\\0000"}));
  EXPECT_EQ(ports, (std::vector<std::string>{"COM5", "COM9", "COM12"}));
}

TEST(RegistryPortDirectory, NoDriverKeyMeansNoConverters) {
  TestKey key;
  key.SetText(RegistryPortDirectory::kSerialCommKey, L"\\Device\\Serial0", L"COM1");
  RegistryPortDirectory directory(key.get());
  EXPECT_EQ(directory.SerialPorts(), std::vector<std::string>{"COM1"});
  EXPECT_TRUE(directory.ConverterDevices().empty());
  TestKey empty;
  EXPECT_TRUE(RegistryPortDirectory(empty.get()).SerialPorts().empty());
}

// Wine never broadcasts WM_DEVICECHANGE: the messages are sent to the hidden window here. The
// handler asks for the ports again, as a station's dock does on every change.
TEST(RegistryPortDirectory, DeviceChangesOfPortsReachTheHandler) {
  RegistryPortDirectory directory;
  std::mutex mutex;
  std::vector<std::pair<unsigned, std::string>> seen;
  directory.Watch([&](unsigned event, const std::string& port) {
    (void)directory.SerialPorts();
    (void)directory.ConverterDevices();
    std::lock_guard lock(mutex);
    seen.emplace_back(event, port);
  });
  HWND window = directory.NotificationWindow();
  ASSERT_NE(window, nullptr);
  auto sendPort = [&](WPARAM event, const wchar_t* name) {
    std::vector<unsigned char> buffer(sizeof(DEV_BROADCAST_PORT_W) + 32 * sizeof(wchar_t));
    auto* port = reinterpret_cast<DEV_BROADCAST_PORT_W*>(buffer.data());
    port->dbcp_size = static_cast<DWORD>(buffer.size());
    port->dbcp_devicetype = DBT_DEVTYP_PORT;
    wcscpy(port->dbcp_name, name);
    SendMessageW(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(port));
  };
  sendPort(DBT_DEVICEARRIVAL, L"COM5");
  sendPort(DBT_DEVICEREMOVECOMPLETE, L"COM5");
  SendMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  DEV_BROADCAST_HDR volume{sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_VOLUME, 0};
  SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume));  // not a port
  SendMessageW(window, WM_DEVICECHANGE, DBT_QUERYCHANGECONFIG, 0);                              // not watched
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::pair<unsigned, std::string>>{
                        {kDeviceArrival, "COM5"}, {kDeviceRemoveComplete, "COM5"}, {kDeviceNodesChanged, ""}}));
  }
  directory.Watch(nullptr);  // the window goes with the watch
  EXPECT_EQ(directory.NotificationWindow(), nullptr);
  EXPECT_FALSE(IsWindow(window));
}

TEST(RegistrySettings, KeepsSectionsAsTheProfileFunctionsDo) {
  TestKey key;
  RegistrySettings settings(key.path() + "\\ULVO\\CorvaDockUpgrader");
  EXPECT_EQ(settings.GetInt("DEVELOPMENT", "DEV", 0), 0);  // missing: the fallback
  settings.SetString("COMPORT", "PORT", "COM5");
  settings.SetInt("COMPORT", "BAUDRATE", 460800);
  settings.SetString("TEXT", "KO", "포트 설정");
  EXPECT_EQ(settings.GetString("COMPORT", "PORT", ""), "COM5");
  EXPECT_EQ(settings.GetInt("COMPORT", "BAUDRATE", 0), 460800);
  EXPECT_EQ(settings.GetString("COMPORT", "BAUDRATE", ""), "460800");
  EXPECT_EQ(settings.GetString("TEXT", "KO", ""), "포트 설정");
  EXPECT_EQ(settings.GetInt("COMPORT", "PORT", 7), 7);  // not a number

  // Integers are REG_DWORD values in a key per section, as the profile functions write them.
  HKEY section;
  ASSERT_EQ(RegOpenKeyExW(key.get(), L"ULVO\\CorvaDockUpgrader\\COMPORT", 0, KEY_READ, &section), ERROR_SUCCESS);
  DWORD type = 0, value = 0, size = sizeof value;
  EXPECT_EQ(RegQueryValueExW(section, L"BAUDRATE", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  RegCloseKey(section);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(value, 460800u);

  // A value another tool stored as text is read as a number too.
  key.SetText(L"ULVO\\CorvaDockUpgrader\\DEVELOPMENT", L"DEV", L"1");
  EXPECT_EQ(settings.GetInt("DEVELOPMENT", "DEV", 0), 1);
}

}  // namespace
}  // namespace corva::platform::win32
