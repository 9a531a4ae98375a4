#include "platform/system.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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

std::vector<std::string> ProgramsUsing(const std::string& devicePath) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path device = fs::canonical(devicePath, error);
  std::vector<std::string> programs;
  if (error) return programs;
  const std::string self = std::to_string(getpid());
  for (const auto& process : fs::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    std::error_code fdError;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
      std::error_code linkError;
      if (fs::read_symlink(fd.path(), linkError) != device) continue;
      std::string name = "?";
      if (std::FILE* comm = std::fopen((process.path() / "comm").c_str(), "r")) {
        char buffer[64] = {};
        if (std::fgets(buffer, sizeof buffer, comm)) name = buffer;
        std::fclose(comm);
        while (!name.empty() && name.back() == '\n') name.pop_back();
      }
      programs.push_back(name + " (pid " + pid + ")");
      break;
    }
  }
  return programs;
}

void WriteDebugChannel(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void PrepareConsole() {}

size_t TerminalColumns(std::FILE* out) {
  winsize size{};
  if (ioctl(fileno(out), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool WaitForStandardInput(int timeoutMs) {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  const int ready = poll(&input, 1, timeoutMs);
  // A signal that came meanwhile (Ctrl+C) is not input: the caller looks at why it came.
  return ready > 0 || (ready < 0 && errno != EINTR);
}

}  // namespace corva::platform
