// A run's outcome as the command line reports it: the exit status of each outcome class.
#pragma once

#include "ui_common/outcome_rules.h"

namespace corva::cli {

enum ExitStatus : int {
  kExitSuccess = 0,        // the firmware was written
  kExitRefused = 1,        // refused, wrong firmware, battery low, the user said no
  kExitUsage = 2,          // bad usage, or the firmware file does not exist
  kExitNoDevice = 3,       // no device or no connection: nothing was written
  kExitWriteFailed = 4,    // failed while writing: the device may need recovery
  kExitUpToDate = 5,       // nothing written: the device already runs the firmware
};

ExitStatus ExitStatusOfClass(OutcomeClass outcome);
// The exit status of a message id alone (OutcomeClassOfMessage).
ExitStatus ExitStatusFor(int messageId);
// The exit status of a run's end (OutcomeClassOfRun).
ExitStatus ExitStatusOfRun(const RunEndFacts& facts);

}  // namespace corva::cli
