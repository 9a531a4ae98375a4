// The per-user settings store: sections of named integer and string values.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace corva::platform {

class Settings {
 public:
  virtual ~Settings() = default;
  virtual int GetInt(const std::string& section, const std::string& key, int fallback) const = 0;
  virtual std::string GetString(const std::string& section, const std::string& key,
                                const std::string& fallback) const = 0;
  virtual void SetInt(const std::string& section, const std::string& key, int value) = 0;
  virtual void SetString(const std::string& section, const std::string& key, const std::string& value) = 0;
};

// Settings held in memory, for tests.
class MemorySettings final : public Settings {
 public:
  int GetInt(const std::string& section, const std::string& key, int fallback) const override;
  std::string GetString(const std::string& section, const std::string& key,
                        const std::string& fallback) const override;
  void SetInt(const std::string& section, const std::string& key, int value) override;
  void SetString(const std::string& section, const std::string& key, const std::string& value) override;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> values_;
};

// An INI file in the layout Qt's QSettings reads and writes ([section], key=value): the window,
// the command line and their engines share one file. Every write rereads the file and replaces it atomically,
// keeping the other sections and keys as they were.
class IniSettings final : public Settings {
 public:
  explicit IniSettings(std::string path);
  // $XDG_CONFIG_HOME/ULVO/CorvaDockUpgrader.conf (default ~/.config/...).
  static std::string DefaultPath();

  int GetInt(const std::string& section, const std::string& key, int fallback) const override;
  std::string GetString(const std::string& section, const std::string& key,
                        const std::string& fallback) const override;
  void SetInt(const std::string& section, const std::string& key, int value) override;
  void SetString(const std::string& section, const std::string& key, const std::string& value) override;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  mutable std::mutex mutex_;
};

// The user's settings store, the one every front end (the window, the command line) reads and
// writes: IniSettings at IniSettings::DefaultPath() on Linux, the registry under "ULVO" on Windows
// (platform/system_linux.cpp, platform/win32/system_win32.cpp).
std::unique_ptr<Settings> CreateUserSettings();

}  // namespace corva::platform
