/*
 * Splits a run's time by measuring unions of intervals. ReadDockStates pairs begin and end lines
 * into intervals, and SplitWholeRun has CoveredSeconds measure the transfers alone and then
 * together with the dock's intervals. The log and the record must share one clock, since their
 * times are compared directly.
 */
#include "bench/whole_run.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace corva::bench {

std::vector<Interval> ReadDockStates(std::istream& record, const std::string& name, double openUntil) {
  std::vector<Interval> intervals;
  std::map<std::pair<std::string, std::string>, double> open;  // (dock, what) -> since
  std::string line;
  while (std::getline(record, line)) {
    const auto at = TimeStampSeconds(line);
    if (!at) continue;
    std::istringstream rest(line.substr(line.find(']') + 1));
    std::string dock, edge, what;
    rest >> dock >> edge;
    std::getline(rest, what);
    if (!what.empty() && what.front() == ' ') what.erase(0, 1);
    if (!name.empty() && dock != name) continue;
    const auto key = std::make_pair(dock, what);
    if (edge == "begin") {
      open.emplace(key, *at);  // a second begin without its end keeps the first
    } else if (edge == "end") {
      if (const auto it = open.find(key); it != open.end()) {
        intervals.emplace_back(it->second, *at);
        open.erase(it);
      }
    }
  }
  // The max gives a state that began after openUntil zero length instead of a negative one.
  for (const auto& [key, since] : open) intervals.emplace_back(since, std::max(since, openUntil));
  return intervals;
}

double CoveredSeconds(std::vector<Interval> intervals, double from, double to) {
  for (auto& [a, b] : intervals) {
    // An interval wholly outside the window shrinks to zero length and adds nothing.
    a = std::clamp(a, from, to);
    b = std::clamp(b, from, to);
  }
  std::sort(intervals.begin(), intervals.end());
  double total = 0;
  double reached = from;
  for (const auto& [a, b] : intervals) {
    // Only time past what is already counted is added: [0, 10] and [5, 12] add 10 and then 2, so
    // 12 and not 17.
    const double start = std::max(a, reached);
    if (b > start) {
      total += b - start;
      reached = b;
    }
  }
  return total;
}

bool SplitWholeRun(const LogFigures& log, const std::vector<Interval>& dock, WholeRunSplit* split) {
  const std::vector<Interval>& transfers = log.transferSpans;
  if (!log.startAt || !log.resultAt) return false;
  const double from = *log.startAt;
  const double to = *log.resultAt;
  WholeRunSplit s;
  s.runSeconds = to - from;
  s.transferSeconds = CoveredSeconds(transfers, from, to);
  std::vector<Interval> both = transfers;
  both.insert(both.end(), dock.begin(), dock.end());
  // Time covered by both goes to the transfers: a transfer [10, 20] and a dock state [15, 25]
  // cover 15 s, which leaves the dock 5 s.
  s.dockSeconds = CoveredSeconds(both, from, to) - s.transferSeconds;
  s.wasteSeconds = s.runSeconds - s.transferSeconds - s.dockSeconds;
  *split = s;
  return true;
}

}  // namespace corva::bench
