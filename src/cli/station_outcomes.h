// Station mode's bookkeeping, free of engines and terminals: what each run on a port means for
// the port's outcome and the station's exit status (what Ctrl+C does: stop_rules.h).
#pragma once

#include <map>
#include <string>

#include "cli/outcome.h"
#include "engine/dock_report.h"

namespace corva::cli {

// How one engine's run on a port ended.
struct RunEnd {
  int id = 0;                  // the message it ended with, 0 for none
  bool identifyOnly = false;   // a pass that only identified the dock (a port that came back)
  bool reported = false;       // the dock was identified (its report was made)
  bool stopped = false;        // ended by the station (Ctrl+C), not by itself
  bool switchSent = false;     // the dock was told to switch into its loader in this run
  bool upToDate = false;       // the dock already runs the images (ReportsUpToDate)
};

// A port's outcome: the worst real thing that happened to its dock, as the summary shows it.
struct PortOutcome {
  int id = 0;
  int status = kExitSuccess;
  bool dockFound = false;  // a dock answered on the port (a port without one counts only alone)
  bool written = false;    // a write run has set this outcome
  std::string text;
  int runs = 0;            // write runs ended on the port
};

// The outcome of the run alone: exit status (OutcomeClassOfRun), whether it found a dock, and its
// text (`message`: the run's outcome text, that of its message id or of its end without one).
PortOutcome OutcomeOfRun(const RunEnd& run, const std::string& message);

// Folds a run's end into its port's outcome. A write run that found the dock replaces what an
// earlier run left (a failed write that a later run completed is written); a run that found no
// dock, and an identify pass, never replace the outcome of a write; an identify pass stopped
// before its end never replaces an outcome that found the dock.
void ApplyRun(PortOutcome& port, const RunEnd& run, const std::string& message);

// Folds in an end decided without a run of its own (the package chosen from a folder, or none
// fitting): like an identify pass, it never replaces the outcome of a write.
void ApplyDecision(PortOutcome& port, const PortOutcome& decided);

// A dock written in this session whose write was answered OK but that still asks for an image it
// was given: `written` is the report of the write run that ended in success, `now` the report of
// the identify pass after the dock's reboot. Empty when the dock took every image written;
// otherwise the failure's text, "the dock still reports 1.0.20 after the write" (the versions the
// dock reports now; a kind is named unless it is the stack).
std::string ImagesNotTaken(const DockReport& written, const DockReport& now);

// The port's outcome becomes that failure (failed while writing); it replaces the success.
void ApplyNotTaken(PortOutcome& port, const std::string& text);

// The station's exit status: the worst class among the ports that had a dock (failed while
// writing, then refused or other, then no dock, then written or up to date, which are both done:
// 0); no dock anywhere is 3.
int StationExitStatus(const std::map<std::string, PortOutcome>& ports);

// Whether the dock on a port now is another one than the dock that had its run there, told by
// the converters' USB serial numbers where both are known; a port without one (a
// pseudo-terminal) is taken to hold the same dock. Without udev's links a factory line's next
// dock comes in under the kernel name of the one before.
bool AnotherDock(const std::string& serialBefore, const std::string& serialNow);

}  // namespace corva::cli
