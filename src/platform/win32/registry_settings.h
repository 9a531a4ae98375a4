// The per-user settings store in the registry, as the framework's profile functions keep it:
// HKEY_CURRENT_USER\Software\<company>\<application>\<section>, integers as REG_DWORD values
// and strings as REG_SZ values.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>

#include "platform/settings.h"

namespace corva::platform::win32 {

class RegistrySettings final : public Settings {
 public:
  // The key below HKEY_CURRENT_USER that holds the sections, for example
  // "Software\\ULVO\\CorvaDockUpgrader".
  explicit RegistrySettings(std::string keyPath, HKEY root = HKEY_CURRENT_USER);

  int GetInt(const std::string& section, const std::string& key, int fallback) const override;
  std::string GetString(const std::string& section, const std::string& key,
                        const std::string& fallback) const override;
  void SetInt(const std::string& section, const std::string& key, int value) override;
  void SetString(const std::string& section, const std::string& key, const std::string& value) override;

  static constexpr const char* kDefaultKey = "Software\\ULVO\\CorvaDockUpgrader";

 private:
  bool Write(const std::string& section, const std::string& key, DWORD type, const void* data, DWORD size);

  std::string keyPath_;
  HKEY root_;
  mutable std::mutex mutex_;
};

}  // namespace corva::platform::win32
