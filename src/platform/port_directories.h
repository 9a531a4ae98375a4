// The port directories of this platform: the system's serial ports (sysfs, udev events), or a
// folder of links standing for ports (the device simulator's port folder).
#pragma once

#include <memory>
#include <string>

#include "platform/port_directory.h"

namespace corva::platform {

// The ports in `portFolder` when it is not empty, else those in $CORVADOCK_PORT_DIR when that is
// set, else the system's serial ports.
std::unique_ptr<PortDirectory> CreatePortDirectory(const std::string& portFolder = {});

}  // namespace corva::platform
