// The test folders and environment scopes of tests/support/temp_dir.h on Windows: a fresh
// folder under the user's temporary folder, the variables set with _wputenv_s.
#include "support/temp_dir.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/files.h"
#include "platform/win32/wide.h"

namespace corva::test {

TempDir::TempDir() {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, base);
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("GetTempPathW failed");
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring path = std::wstring(base, n) + L"corva-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++counter);
    if (CreateDirectoryW(path.c_str(), nullptr)) {
      path_ = platform::win32::Narrow(path);
      for (auto& c : path_) {
        if (c == '\\') c = '/';
      }
      return;
    }
  }
  throw std::runtime_error("no test folder");
}

TempDir::~TempDir() { platform::DeleteTree(path_); }

std::string TempDir::Write(const std::string& name, const std::vector<uint8_t>& data) const {
  const std::string file = path_ + "/" + name;
  std::ofstream out(std::filesystem::path(platform::win32::Widen(file)), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return file;
}

namespace {

// The upgrader's temporary folder is under $XDG_RUNTIME_DIR on Linux and under %TMP% here: a
// test that points the one into its folder points the other there on Windows.
const char* WindowsName(const char* name) { return std::string(name) == "XDG_RUNTIME_DIR" ? "TMP" : name; }

}  // namespace

EnvScope::EnvScope(const char* name, const std::string& value) : name_(WindowsName(name)) {
  name = name_.c_str();
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
  _putenv_s(name, value.c_str());
}

EnvScope::~EnvScope() { _putenv_s(name_.c_str(), had_ ? old_.c_str() : ""); }

}  // namespace corva::test
