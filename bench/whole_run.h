// A whole run's wall time split three ways: the transfers (setup request to accepted finish
// response, from the upgrader's log), the dock's own time (reboots, loader erase, module restart,
// from the simulator's record of its states) and the rest, the host's waiting.
#pragma once

#include <istream>
#include <string>
#include <utility>
#include <vector>

#include "bench/log_figures.h"

namespace corva::bench {

using Interval = std::pair<double, double>;  // seconds on the log's clock, from and to

// The intervals of the dock's own time in a state record ("[stamp] NAME begin|end WHAT" lines),
// for the dock `name` (every dock when empty). An interval still open at the end of the record
// runs to `openUntil`.
std::vector<Interval> ReadDockStates(std::istream& record, const std::string& name, double openUntil);

// The seconds of `intervals` (which may overlap one another) that fall inside [from, to].
double CoveredSeconds(std::vector<Interval> intervals, double from, double to);

struct WholeRunSplit {
  double runSeconds = 0;       // "Start Btn press" to the result
  double transferSeconds = 0;  // the downloads
  double dockSeconds = 0;      // the dock's own time, outside the downloads
  double wasteSeconds = 0;     // the rest: the host waiting for nothing the dock needed
};

// False when the log has no start or no result.
bool SplitWholeRun(const LogFigures& log, const std::vector<Interval>& dock, WholeRunSplit* split);

}  // namespace corva::bench
