// A run's outcome as the command line reports it: the exit status of each message id.
#pragma once

namespace corva::cli {

enum ExitStatus : int {
  kExitSuccess = 0,        // the firmware was written
  kExitRefused = 1,        // refused, wrong firmware, battery low, the user said no
  kExitUsage = 2,          // bad usage, or the firmware file does not exist
  kExitNoDevice = 3,       // no device or no connection: nothing was written
  kExitWriteFailed = 4,    // failed while writing: the device may need recovery
};

ExitStatus ExitStatusFor(int messageId);
// The exit status of a run: its last message, or for an identify-only run without one, whether
// the dock was reported.
ExitStatus ExitStatusOfRun(int lastMessage, bool identify, bool reported);

}  // namespace corva::cli
