#include "cli/station_outcomes.h"

namespace corva::cli {

PortOutcome OutcomeOfRun(const RunEnd& run, const std::string& message) {
  PortOutcome o;
  o.id = run.id;
  const RunEndState state =
      run.stopped ? RunEndState::Stopped : run.identifyOnly ? RunEndState::IdentifyOnly : RunEndState::Ended;
  const OutcomeClass outcome =
      OutcomeClassOfRun(RunEndFacts{run.id, run.switchSent, run.reported, state, run.upToDate});
  o.status = ExitStatusOfClass(outcome);
  if (run.stopped) {
    // From the loader switch on the dock may be half written.
    o.text = StoppedOutcomeText(outcome);
    o.dockFound = true;
    return o;
  }
  o.dockFound = run.reported || run.id == 0 || outcome != OutcomeClass::NoDevice;
  o.text = run.identifyOnly && o.status == kExitSuccess && message.empty() ? "nothing to write" : message;
  return o;
}

void ApplyRun(PortOutcome& port, const RunEnd& run, const std::string& message) {
  const PortOutcome outcome = OutcomeOfRun(run, message);
  const int runs = port.runs + (run.identifyOnly ? 0 : 1);
  // An identify pass stopped before its end says nothing new of a dock an earlier run found.
  const bool stoppedPassOverFound = run.stopped && run.identifyOnly && port.dockFound;
  const bool replaces = !stoppedPassOverFound && (!port.written || (!run.identifyOnly && outcome.dockFound));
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

std::string ImagesNotTaken(const DockReport& written, const DockReport& now) {
  std::string versions;
  int count = 0;
  for (const ImagePlan& w : written.plan) {
    if (w.action != PlanAction::Write) continue;
    for (const ImagePlan& p : now.plan) {
      // Asked for again: the dock does not report what it was given.
      if (p.romType != w.romType || p.action != PlanAction::Write || p.oldVersion == w.newVersion) continue;
      std::string version = p.oldVersion;
      if (version.empty()) version = p.romType == APP_ROM_TYPE && now.emergency ? "EMERGENCY" : "an unknown version";
      if (p.romType != APP_ROM_TYPE) version = std::string(ImageKindName(p.romType)) + " " + version;
      versions += (count++ == 0 ? "" : ", ") + version;
    }
  }
  return count == 0 ? std::string() : "the dock still reports " + versions + " after the write";
}

void ApplyNotTaken(PortOutcome& port, const std::string& text) {
  port.id = 0;
  port.status = kExitWriteFailed;
  port.dockFound = true;
  port.written = true;
  port.text = text;
}

int StationExitStatus(const std::map<std::string, PortOutcome>& ports) {
  // Worst first: failed while writing, refused or other, no dock, written.
  static constexpr int kOrder[] = {kExitWriteFailed, kExitRefused, kExitNoDevice, kExitSuccess, kExitUpToDate};
  auto rank = [](int s) {
    for (int i = 0; i < 5; ++i) {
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
  if (!anyDock) return kExitNoDevice;
  return worst == kExitUpToDate ? kExitSuccess : worst;
}

bool AnotherDock(const std::string& serialBefore, const std::string& serialNow) {
  return !serialBefore.empty() && !serialNow.empty() && serialBefore != serialNow;
}

}  // namespace corva::cli
