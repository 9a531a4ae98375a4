// `corvadock-cli history prune`: the runs the options select that started before a date, counted,
// confirmed on a terminal, then deleted. On a shared server only the stations named are touched,
// unless every station's runs are asked for.
#pragma once

#include <string>

#include "history/history_store.h"

namespace corva::cli {

struct PruneChoice {
  std::string before;        // --before DATE
  bool allStations = false;  // --all-stations
  bool yes = false;          // -y: no question
  bool server = false;       // the store is the shared server
  std::string where;         // the file's path or the server's URL (password masked), for the messages
};

// Returns the exit status: 0 when the runs were deleted (or there were none), 1 when the store
// failed or the user said no, 2 for bad usage (a bad date; a server without --station or
// --all-stations); nothing is deleted unless the status is 0.
int PruneHistory(history::HistoryStore& store, const history::RunFilter& filter, const PruneChoice& choice);

// Whether a reply to the question means yes ("y", "yes", any case); nullopt for a reply that is
// neither yes nor no (the question is asked again).
std::optional<bool> ReadYesNo(const std::string& reply);

}  // namespace corva::cli
