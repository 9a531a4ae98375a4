#include "platform/port_directories.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>

namespace corva::platform {

namespace {

// Every entry of a folder is a present converter port; its full path is its name.
class FolderPortDirectory final : public PortDirectory {
 public:
  explicit FolderPortDirectory(std::string folder) : folder_(std::move(folder)) {}
  std::vector<std::string> SerialPorts() const override {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder_.c_str())) {
      while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.push_back(folder_ + "/" + name);
      }
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<ConverterDevice> ConverterDevices() const override {
    std::vector<ConverterDevice> devices;
    for (const auto& port : SerialPorts()) devices.push_back({port, {port}});
    return devices;
  }
  void Watch(ChangeHandler) override {}
  std::string Describe() const override { return "folder " + folder_; }

 private:
  std::string folder_;
};

}  // namespace

std::unique_ptr<PortDirectory> CreatePortDirectory(const std::string& portFolder) {
  std::string folder = portFolder;
  if (folder.empty()) {
    if (const char* env = std::getenv("CORVADOCK_PORT_DIR"); env && *env) folder = env;
  }
  if (!folder.empty()) return std::make_unique<FolderPortDirectory>(folder);
  return std::make_unique<FolderPortDirectory>("/dev/serial/by-id");
}

}  // namespace corva::platform
