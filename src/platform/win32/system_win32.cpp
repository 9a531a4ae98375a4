#include "platform/system.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/win32/registry_settings.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_serial.h"

namespace corva::platform {

std::unique_ptr<SerialBackend> CreateSerialBackend(const PortDirectory* directory) {
  return std::make_unique<win32::Win32SerialBackend>(directory);
}

std::unique_ptr<Settings> CreateUserSettings() {
  return std::make_unique<win32::RegistrySettings>(win32::RegistrySettings::kDefaultKey);
}

std::string UserSettingsLocation() {
  return std::string("HKEY_CURRENT_USER\\") + win32::RegistrySettings::kDefaultKey;
}

void WriteDebugChannel(const std::string& text) { OutputDebugStringW(win32::Widen(text).c_str()); }

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(win32::Narrow(std::wstring(wide[i])));
  LocalFree(wide);
  return arguments;
}

void PrepareConsole() {
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
}

}  // namespace corva::platform
