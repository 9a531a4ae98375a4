#include "platform/win32/registry_port_directory.h"

#include <dbt.h>

#include <cwctype>

#include "platform/serial_link.h"
#include "platform/win32/wide.h"

namespace corva::platform::win32 {

namespace {

constexpr DWORD kNameChars = 260;  // the name buffers of the registry walk
constexpr DWORD kDataBytes = 256;  // the data buffers of the registry walk
constexpr size_t kMaxInstances = 255;

// COM-port device interface class {86E0D1E0-8089-11D0-9CE4-08003E301F73}.
constexpr GUID kComPortInterface = {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

bool SameText(const wchar_t* a, const wchar_t* b) { return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL; }

// The string in a value's data (REG_SZ bytes, terminated or not).
std::string DataText(const BYTE* data, DWORD size) {
  std::wstring text(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
  const size_t nul = text.find(L'\0');
  if (nul != std::wstring::npos) text.resize(nul);
  return Narrow(text);
}

class Key {
 public:
  Key(HKEY parent, const std::wstring& path) {
    if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  explicit operator bool() const { return key_ != nullptr; }
  HKEY get() const { return key_; }

  // The counts of subkeys and values.
  void Counts(DWORD* subkeys, DWORD* values) const {
    *subkeys = *values = 0;
    RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, subkeys, nullptr, nullptr, values, nullptr, nullptr, nullptr,
                     nullptr);
  }
  bool SubkeyName(DWORD index, std::wstring* name) const {
    wchar_t buffer[kNameChars];
    DWORD length = kNameChars;
    if (RegEnumKeyExW(key_, index, buffer, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return false;
    name->assign(buffer, length);
    return true;
  }
  // A value's name and its data taken as text; false when it cannot be read (too long, gone).
  LONG Value(DWORD index, std::wstring* name, std::string* text) const {
    wchar_t buffer[kNameChars];
    DWORD length = kNameChars;
    BYTE data[kDataBytes];
    DWORD size = kDataBytes;
    DWORD type = 0;
    const LONG result = RegEnumValueW(key_, index, buffer, &length, nullptr, &type, data, &size);
    if (result != ERROR_SUCCESS) return result;
    name->assign(buffer, length);
    *text = type == REG_SZ || type == REG_EXPAND_SZ ? DataText(data, size) : std::string();
    return result;
  }

 private:
  HKEY key_ = nullptr;
};

// Looks for "PortName" in `parent\name` and, when it is not there, in its subkeys (but never
// below "Properties"); the first one found in a key ends the search of that key.
void FindPortName(HKEY parent, const std::wstring& name, std::vector<std::string>* ports) {
  const Key key(parent, name);
  if (!key) return;
  DWORD subkeys = 0, values = 0;
  key.Counts(&subkeys, &values);
  for (DWORD i = 0; i < values; ++i) {
    std::wstring valueName;
    std::string text;
    if (key.Value(i, &valueName, &text) != ERROR_SUCCESS) continue;
    if (SameText(valueName.c_str(), L"PortName")) {
      ports->push_back(text);
      return;
    }
  }
  for (DWORD i = 0; i < subkeys; ++i) {
    std::wstring subkey;
    if (!key.SubkeyName(i, &subkey) || SameText(subkey.c_str(), L"Properties")) continue;
    FindPortName(key.get(), subkey, ports);
  }
}

}  // namespace

RegistryPortDirectory::RegistryPortDirectory(HKEY root) : root_(root) {}

RegistryPortDirectory::~RegistryPortDirectory() { StopWatching(); }

std::string RegistryPortDirectory::DevicePath(const std::string& portName) const { return platform::SerialDevicePath(portName); }

std::vector<std::string> RegistryPortDirectory::SerialPorts() const {
  std::vector<std::string> ports;
  const Key map(root_, kSerialCommKey);
  if (!map) return ports;
  // In the order the system lists them, up to the first value that cannot be read.
  for (DWORD i = 0;; ++i) {
    std::wstring name;
    std::string port;
    if (map.Value(i, &name, &port) != ERROR_SUCCESS) break;
    ports.push_back(port);
  }
  return ports;
}

std::vector<ConverterDevice> RegistryPortDirectory::ConverterDevices() const {
  std::vector<ConverterDevice> devices;
  // The driver's present devices are the values of its service key's Enum subkey; its other
  // subkeys (Parameters and the like) hold settings, not instance paths.
  const Key instances(root_, std::wstring(kServiceKey) + L"\\" + kServiceEnumSubkey);
  if (!instances) return devices;
  DWORD unused = 0, values = 0;
  instances.Counts(&unused, &values);
  for (DWORD v = 0; v < values; ++v) {
    std::wstring name;
    std::string path;
    const LONG result = instances.Value(v, &name, &path);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS || SameText(name.c_str(), L"Count") || SameText(name.c_str(), L"NextInstance")) {
      continue;
    }
    // An empty path (or a value that is not text) would name the whole Enum tree: every device
    // of the machine, not one of the driver's.
    if (path.empty()) continue;
    devices.push_back({path, {}});
  }
  if (devices.size() > kMaxInstances) return {};
  for (auto& device : devices) {
    const Key instance(root_, std::wstring(kEnumKey) + Widen(device.instancePath));
    if (!instance) continue;
    DWORD children = 0, values = 0;
    instance.Counts(&children, &values);
    for (DWORD i = 0; i < children; ++i) {
      std::wstring child;
      if (instance.SubkeyName(i, &child)) FindPortName(instance.get(), child, &device.portNames);
    }
  }
  return devices;
}

void RegistryPortDirectory::Watch(ChangeHandler handler) {
  StopWatching();
  if (!handler) return;
  {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread_ = std::thread([this, ready] { WindowThread(ready); });
  WaitForSingleObject(ready, INFINITE);
  CloseHandle(ready);
}

void RegistryPortDirectory::StopWatching() {
  if (thread_.joinable()) {
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  std::lock_guard lock(mutex_);
  handler_ = nullptr;
}

void RegistryPortDirectory::WindowThread(HANDLE ready) {
  threadId_ = GetCurrentThreadId();
  static const wchar_t kClass[] = L"CorvaDockPortWatcher";
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kClass;
  RegisterClassExW(&windowClass);  // fails harmlessly when another directory registered it first
  // A top-level window (never shown): device-change broadcasts reach top-level windows only.
  HWND window = CreateWindowExW(0, kClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                windowClass.hInstance, this);
  HDEVNOTIFY notify = nullptr;
  if (window) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kComPortInterface;
    notify = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  }
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists before anyone posts
  window_ = window;
  SetEvent(ready);
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (notify) UnregisterDeviceNotification(notify);
  window_ = nullptr;
  if (window) DestroyWindow(window);
}

LRESULT CALLBACK RegistryPortDirectory::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == WM_DEVICECHANGE) {
    auto* self = reinterpret_cast<RegistryPortDirectory*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self) self->OnDeviceChange(wParam, lParam);
    return TRUE;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void RegistryPortDirectory::OnDeviceChange(WPARAM event, LPARAM data) {
  std::string portName;
  if (event == DBT_DEVICEARRIVAL || event == DBT_DEVICEREMOVECOMPLETE) {
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    // Only port devices carry a name to compare; interface events are followed by the port's own.
    if (!header || header->dbch_devicetype != DBT_DEVTYP_PORT) return;
    portName = Narrow(std::wstring(reinterpret_cast<const DEV_BROADCAST_PORT_W*>(header)->dbcp_name));
  } else if (event != DBT_DEVNODES_CHANGED) {
    return;
  }
  // Called without the lock: a handler may ask for the ports again. StopWatching joins this
  // thread before it drops the handler.
  ChangeHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  if (handler) handler(static_cast<unsigned>(event), portName);
}

}  // namespace corva::platform::win32
