#include "platform/port_directories.h"

#include <cstdlib>

#include "platform/folder_port_directory.h"
#include "platform/sysfs_port_directory.h"

namespace corva::platform {

std::unique_ptr<PortDirectory> CreatePortDirectory(const std::string& portFolder) {
  std::string folder = portFolder;
  if (folder.empty()) {
    if (const char* env = std::getenv("CORVADOCK_PORT_DIR"); env && *env) folder = env;
  }
  if (!folder.empty()) return std::make_unique<FolderPortDirectory>(folder);
  return std::make_unique<SysfsPortDirectory>();
}

}  // namespace corva::platform
