// The machine's serial ports as the registry lists them: the serial-port map
// (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM) and the devices of the FTDI converter's driver (the
// instance paths in its service key's Enum subkey,
// HKLM\SYSTEM\CurrentControlSet\services\FTSER2K_UL_CD\Enum, and the "PortName" below each
// instance's key under ...\CurrentControlSet\Enum\). Device changes arrive as
// WM_DEVICECHANGE on a hidden top-level window of a thread of its own, registered for
// COM-port interface notifications as well.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/port_directory.h"

namespace corva::platform::win32 {

class RegistryPortDirectory final : public PortDirectory {
 public:
  // The registry root the three keys are read from (HKEY_LOCAL_MACHINE; tests may pass another).
  explicit RegistryPortDirectory(HKEY root = HKEY_LOCAL_MACHINE);
  ~RegistryPortDirectory() override;

  std::vector<std::string> SerialPorts() const override;
  std::vector<ConverterDevice> ConverterDevices() const override;
  void Watch(ChangeHandler handler) override;
  std::string Describe() const override { return "registry serial ports"; }
  std::string DevicePath(const std::string& portName) const override;

  // The hidden window that receives WM_DEVICECHANGE while watching; nullptr otherwise.
  HWND NotificationWindow() const { return window_; }

  static constexpr const wchar_t* kSerialCommKey = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
  static constexpr const wchar_t* kServiceKey = L"SYSTEM\\CurrentControlSet\\services\\FTSER2K_UL_CD";
  static constexpr const wchar_t* kServiceEnumSubkey = L"Enum";
  static constexpr const wchar_t* kEnumKey = L"SYSTEM\\CurrentControlSet\\Enum\\";

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void WindowThread(HANDLE ready);
  void OnDeviceChange(WPARAM event, LPARAM data);
  void StopWatching();

  HKEY root_;
  std::mutex mutex_;
  ChangeHandler handler_;
  std::thread thread_;
  std::atomic<HWND> window_{nullptr};
  DWORD threadId_ = 0;
};

}  // namespace corva::platform::win32
