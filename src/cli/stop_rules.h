// What a request to stop (Ctrl+C, SIGTERM, SIGHUP) does to a run, the same for a single run and
// for each dock of a station: free of engines, terminals and signals.
#pragma once

#include "ui_common/outcome_rules.h"

namespace corva::cli {

// The requests that have come so far.
struct StopCount {
  int interrupts = 0;       // Ctrl+C presses
  bool terminated = false;  // SIGTERM, or SIGHUP (the terminal closed)
};

enum class RunStop {
  GoOn,         // nothing asked, or the station takes no new docks but this one goes on
  WarnAndGoOn,  // the first Ctrl+C while the dock is being written: said once, the run goes on
  StopNow,
};

// A dock not yet told to switch into its loader has nothing half written: one Ctrl+C stops it at
// once. From the switch on, stopping leaves the dock in its loader, so the first Ctrl+C only
// says so and the second stops anyway. A termination or a closed terminal stops at once, as the
// second Ctrl+C does: nobody is left to press it.
RunStop RunStopAfter(const StopCount& requests, bool switchSent);

// Whether a station still starts runs (a dock plugged in, the next package of a folder, the
// identify pass of a dock that came back): not after any request.
bool StartsNewRuns(const StopCount& requests);

// What the first Ctrl+C during a write says (the run goes on).
const char* StopWarning();

}  // namespace corva::cli
