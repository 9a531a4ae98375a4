// --inspect FILE: what a firmware file holds and the order a run writes it, without a device.
#pragma once

#include <string>

namespace corva::cli {

// Prints the inspection (text, or JSON lines) and returns the exit status: 0 a sound file, 1 a
// file or entry a run would refuse, 2 a file that does not exist.
int RunInspect(const std::string& path, bool json);

}  // namespace corva::cli
