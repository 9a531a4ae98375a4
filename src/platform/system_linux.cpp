#include "platform/system.h"

#include <cstdio>

#include "platform/posix_serial.h"

namespace corva::platform {

std::unique_ptr<SerialBackend> CreateSerialBackend(const PortDirectory* directory) {
  return std::make_unique<PosixSerialBackend>(directory);
}

std::unique_ptr<Settings> CreateUserSettings() { return std::make_unique<IniSettings>(IniSettings::DefaultPath()); }

std::string UserSettingsLocation() { return IniSettings::DefaultPath(); }

void WriteDebugChannel(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void PrepareConsole() {}

}  // namespace corva::platform
