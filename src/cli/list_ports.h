#pragma once

#include <cstdio>

#include "platform/port_directory.h"

namespace corva::cli {

// Prints the ports the search would probe, one a line. Returns how many.
int ListPorts(const platform::PortDirectory& directory, std::FILE* out);

}  // namespace corva::cli
