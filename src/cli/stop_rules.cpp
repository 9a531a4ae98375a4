#include "cli/stop_rules.h"

namespace corva::cli {

RunStop RunStopAfter(const StopCount& requests, bool switchSent) {
  if (requests.terminated) return RunStop::StopNow;
  if (requests.interrupts <= 0) return RunStop::GoOn;
  if (!switchSent || requests.interrupts >= 2) return RunStop::StopNow;
  return RunStop::WarnAndGoOn;
}

bool StartsNewRuns(const StopCount& requests) { return requests.interrupts == 0 && !requests.terminated; }

const char* StopWarning() {
  return "Ctrl+C: the dock is being written, and stopping now leaves it in its loader (a new run would "
         "have to finish the upgrade). The upgrade goes on; press Ctrl+C again to stop anyway.";
}

}  // namespace corva::cli
