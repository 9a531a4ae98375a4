#pragma once

#include <cstdio>

#include "platform/port_directory.h"

namespace corva::cli {

// Prints the ports the search would probe, one a line. Returns how many.
int ListPorts(const platform::PortDirectory& directory, std::FILE* out);

// --list-ports: the ports one a line (with `json`, a "port" line each and the result line).
// None found is said (on standard error, so that completion scripts offer nothing) and ends
// with exit status 3.
int RunListPorts(const platform::PortDirectory& directory, bool json);

}  // namespace corva::cli
