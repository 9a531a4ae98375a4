// Station mode (--all, --watch): every dock on the converter's ports upgraded at once, one engine
// per dock on its own fixed port, with a live table on a terminal, a line per change otherwise,
// or JSON lines that carry their port.
#pragma once

#include "cli/upgrade_session.h"

namespace corva::cli {

// Runs station mode and returns the exit status of the worst outcome class.
int RunStation(const Options& options);

}  // namespace corva::cli
