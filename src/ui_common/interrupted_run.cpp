#include "ui_common/interrupted_run.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "history/sqlite_history.h"
#include "platform/files.h"
#include "ui_common/history_view.h"
#include "ui_common/port_hints.h"

namespace corva::ui {

namespace {

constexpr int kExitNoDevice = 3;
constexpr int kExitWriteFailed = 4;
// More than enough newest rows to get past a few runs that found nothing.
constexpr int kRowsRead = 50;

bool ReachedNoDock(const history::RunRecord& run) {
  if (run.ended) return run.exitClass == kExitNoDevice;
  return !run.model && !run.imei;
}

}  // namespace

bool EndedWhileWriting(const history::RunRecord& run) {
  if (run.ended) return run.exitClass == kExitWriteFailed;
  return run.imei.has_value();
}

std::optional<history::RunRecord> InterruptedRun(const std::vector<history::RunRecord>& newestFirst,
                                                 const std::string& ownRunId) {
  for (const history::RunRecord& run : newestFirst) {
    if (run.runId == ownRunId || ReachedNoDock(run)) continue;
    if (EndedWhileWriting(run)) return run;
    return std::nullopt;
  }
  return std::nullopt;
}

std::string InterruptedRunHint(const history::RunRecord& run) {
  std::string text = "The last run on this PC, at " + StoredTimeShown(run.ended.value_or(run.started));
  if (run.port) text += " on " + *run.port;
  text += ", left the dock";
  if (run.imei) text += " with IMEI " + *run.imei;
  text += " half written (";
  if (!run.ended) {
    text += "the program ended before the run did";
  } else if (run.outcomeText && !run.outcomeText->empty()) {
    text += *run.outcomeText;
  } else {
    text += "failed while writing";
  }
  return text + "). " + LeftInLoaderAdvice();
}

struct InterruptedRunLookup::State {
  std::mutex mutex;
  std::condition_variable done;
  bool answered = false;
  std::string hint;
};

InterruptedRunLookup::InterruptedRunLookup(const std::string& historyFile, const std::string& station,
                                           const std::string& ownRunId)
    : state_(std::make_shared<State>()) {
  std::error_code error;
  if (historyFile.empty() || !std::filesystem::is_regular_file(platform::PathFromUtf8(historyFile), error)) {
    state_->answered = true;
    return;
  }
  // Detached: a file held by another program never holds up the end of this one.
  std::thread([state = state_, historyFile, station, ownRunId] {
    std::string hint;
    std::string why;
    if (auto store = history::SqliteHistory::OpenForReading(historyFile, &why)) {
      history::RunFilter filter;
      filter.stations = {station};
      filter.limit = kRowsRead;
      if (auto runs = store->Runs(filter)) {
        if (auto run = InterruptedRun(*runs, ownRunId)) hint = InterruptedRunHint(*run);
      }
    }
    std::lock_guard lock(state->mutex);
    state->hint = std::move(hint);
    state->answered = true;
    state->done.notify_all();
  }).detach();
}

InterruptedRunLookup::~InterruptedRunLookup() = default;

std::string InterruptedRunLookup::Hint(int waitMs) const {
  std::unique_lock lock(state_->mutex);
  state_->done.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return state_->answered; });
  return state_->hint;
}

}  // namespace corva::ui
