#include "platform/system.h"

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

#include "platform/posix_serial.h"

namespace corva::platform {

std::unique_ptr<SerialBackend> CreateSerialBackend(const PortDirectory* directory) {
  return std::make_unique<PosixSerialBackend>(directory);
}

std::unique_ptr<Settings> CreateUserSettings() { return std::make_unique<IniSettings>(IniSettings::DefaultPath()); }

std::string UserSettingsLocation() { return IniSettings::DefaultPath(); }

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string UserName() {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
    return found->pw_name;
  const char* user = std::getenv("USER");
  return user ? user : "";
}

std::string UserLogFolder() {
  std::string base;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
    base = state;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.local/state";
  } else {
    std::error_code error;
    base = std::filesystem::temp_directory_path(error).string();
    if (error || base.empty()) base = "/tmp";
  }
  return base + "/corvadock-upgrader";
}

std::vector<std::string> TrustedKeyFolders() {
  std::vector<std::string> folders = {"/etc/corvadock-upgrader/trusted-keys"};
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
    folders.push_back(std::string(config) + "/corvadock-upgrader/trusted-keys");
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    folders.push_back(std::string(home) + "/.config/corvadock-upgrader/trusted-keys");
  }
  return folders;
}

int ProcessId() { return static_cast<int>(getpid()); }

void WriteDebugChannel(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void PrepareConsole() {}

namespace {
std::atomic<void (*)()> g_interruptHandler{nullptr};
extern "C" void CallInterruptHandler(int) {
  if (auto* handler = g_interruptHandler.load()) handler();
}
}  // namespace

void OnInterrupt(void (*handler)()) {
  g_interruptHandler.store(handler);
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // stays installed for every Ctrl+C
  action.sa_handler = handler ? CallInterruptHandler : SIG_DFL;
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace corva::platform
