// --inspect FILE: what a firmware file holds and the order a run writes it, without a device.
#pragma once

#include <string>

namespace corva::cli {

struct Options;

// Prints the inspection (text, or JSON lines) and returns the exit status: 0 a sound file, 1 a
// file or entry a run would refuse (its signature included, under the run's policy), 2 a file
// that cannot be read. `options`: --json and the signature options.
int RunInspect(const std::string& path, const Options& options);

}  // namespace corva::cli
