#include "cli/station_outcomes.h"

namespace corva::cli {

PortOutcome OutcomeOfRun(const RunEnd& run, const std::string& message) {
  PortOutcome o;
  o.id = run.id;
  if (run.stopped) {
    // A normal run reports the dock just before its first loader switch: from there on the dock
    // may be half written.
    const bool writing = !run.identifyOnly && run.reported;
    o.status = writing ? kExitWriteFailed : kExitRefused;
    o.text = writing ? "stopped while writing" : "stopped before writing";
    o.dockFound = true;
    return o;
  }
  o.status = ExitStatusOfRun(run.id, run.identifyOnly, run.reported);
  o.dockFound = run.reported || run.id == 0 || ExitStatusFor(run.id) != kExitNoDevice;
  o.text = run.identifyOnly && o.status == kExitSuccess ? "nothing to write" : message;
  return o;
}

void ApplyRun(PortOutcome& port, const RunEnd& run, const std::string& message) {
  const PortOutcome outcome = OutcomeOfRun(run, message);
  const int runs = port.runs + (run.identifyOnly ? 0 : 1);
  const bool replaces = !port.written || (!run.identifyOnly && outcome.dockFound);
  if (replaces) {
    const bool written = port.written || !run.identifyOnly;
    port = outcome;
    port.written = written;
  }
  port.runs = runs;
}

void ApplyDecision(PortOutcome& port, const PortOutcome& decided) {
  if (port.written) return;
  const int runs = port.runs;
  port = decided;
  port.runs = runs;
}

int StationExitStatus(const std::map<std::string, PortOutcome>& ports) {
  // Worst first: failed while writing, refused or other, no dock, written.
  static constexpr int kOrder[] = {kExitWriteFailed, kExitRefused, kExitNoDevice, kExitSuccess};
  auto rank = [](int s) {
    for (int i = 0; i < 4; ++i) {
      if (kOrder[i] == s) return i;
    }
    return 0;
  };
  bool anyDock = false;
  int worst = kExitSuccess;
  for (const auto& [name, o] : ports) {
    if (!o.dockFound) continue;  // a converter port without a dock
    anyDock = true;
    if (rank(o.status) < rank(worst)) worst = o.status;
  }
  return anyDock ? worst : kExitNoDevice;
}

InterruptAction ActionAfterInterrupts(int interrupts) {
  if (interrupts <= 0) return InterruptAction::Run;
  return interrupts == 1 ? InterruptAction::Drain : InterruptAction::StopNow;
}

}  // namespace corva::cli
