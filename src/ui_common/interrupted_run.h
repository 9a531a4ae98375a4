// A dock that an earlier run left half written, found again when a later run finds no dock: the
// dock then waits in its loader and answers no probe, and "CorvaDock not found" alone would send
// the user looking at the cable. Shared by the command line and both windows.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/run_record.h"

namespace corva::ui {

// The row of a run that left its dock while writing it: ended in class 4 (failed or stopped
// while writing), or never ended although the loader had given the dock's IMEI (the process was
// killed during the download).
bool EndedWhileWriting(const history::RunRecord& run);

// Among this PC's runs, newest first: the newest that says how the dock was left, when that run
// left it while writing. The run `ownRunId` (the one asking) is passed over, and so are runs that
// reached no dock (class 3, or unfinished without model or IMEI): a run that found nothing, this
// one's forerunner too, changed nothing on the dock.
std::optional<history::RunRecord> InterruptedRun(const std::vector<history::RunRecord>& newestFirst,
                                                 const std::string& ownRunId);

// What "CorvaDock not found" adds for such a run, one paragraph: when, on which port and which
// dock (IMEI), and what to do.
std::string InterruptedRunHint(const history::RunRecord& run);

// The look-up against this PC's history file, begun at the start of a run on a thread of its own,
// so that neither the run nor a window waits on the file; its answer is taken at the run's end.
class InterruptedRunLookup {
 public:
  // `historyFile`: the local file (empty: none kept, nothing is looked up); `station`: this PC's
  // name in the rows.
  InterruptedRunLookup(const std::string& historyFile, const std::string& station, const std::string& ownRunId);
  ~InterruptedRunLookup();
  InterruptedRunLookup(const InterruptedRunLookup&) = delete;
  InterruptedRunLookup& operator=(const InterruptedRunLookup&) = delete;

  // The hint, or empty when no such run was found or the look-up has not answered within `waitMs`.
  std::string Hint(int waitMs) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace corva::ui
