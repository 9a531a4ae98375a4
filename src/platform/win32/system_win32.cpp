#include "platform/system.h"

#include <windows.h>

#include <shellapi.h>

#include <io.h>

#include <atomic>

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

std::vector<std::string> TrustedKeyFolders() {
  std::vector<std::string> folders;
  for (const wchar_t* variable : {L"PROGRAMDATA", L"APPDATA"}) {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD n = GetEnvironmentVariableW(variable, buffer, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
      folders.push_back(win32::Narrow(std::wstring(buffer, n) + L"\\ULVO\\CorvaDock Upgrader\\trusted-keys"));
    }
  }
  return folders;
}

std::string UserLogFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH);
  std::wstring base;
  // On success `n` excludes the terminator; when the buffer is too small it is the size needed, so
  // MAX_PATH or more means nothing usable was copied.
  if (n > 0 && n < MAX_PATH) {
    base.assign(buffer, n);
  } else {
    const DWORD t = GetTempPathW(MAX_PATH, buffer);
    base.assign(buffer, t > 0 && t < MAX_PATH ? t : 0);
    while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
  }
  return win32::Narrow(base + L"\\corvadock-upgrader");
}

std::string HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  return GetComputerNameW(name, &size) ? win32::Narrow(name, size) : std::string();
}

std::string UserName() {
  wchar_t name[257] = {};
  DWORD size = 257;  // counts the terminating null on success
  return GetUserNameW(name, &size) && size > 0 ? win32::Narrow(name, size - 1) : std::string();
}

int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }

std::vector<std::string> ProgramsUsing(const std::string&) { return {}; }

void WriteDebugChannel(const std::string& text) { OutputDebugStringW(win32::Widen(text).c_str()); }

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  // The wide command line is split afresh because `argv` has been through the ANSI code page,
  // which can lose characters; it serves only as the fallback.
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(win32::Narrow(std::wstring(wide[i])));
  LocalFree(wide);
  return arguments;
}

size_t TerminalColumns(std::FILE* out) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(out)));
  if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info)) return 0;
  return static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

bool WaitForStandardInput(int) { return true; }

void PrepareConsole() {
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
}

}  // namespace corva::platform
