#include "platform/port_directories.h"

#include "platform/win32/registry_port_directory.h"

namespace corva::platform {

// Windows has no port folder (the simulator's ports are Linux pseudo-terminals, reached from
// Windows programs as mapped COM ports): the registry's list is the only one.
std::unique_ptr<PortDirectory> CreatePortDirectory(const std::string& /*portFolder*/) {
  return std::make_unique<win32::RegistryPortDirectory>();
}

bool ConverterWithoutPort(const PortDirectory& /*directory*/) { return false; }

std::string PortDeviceNode(const PortDirectory& /*directory*/, const std::string& /*portName*/) { return {}; }

}  // namespace corva::platform
