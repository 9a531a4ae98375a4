// The outbox's way to the shared server: the rows this PC kept, sent in the order they started,
// each taken out of the outbox once the server has that revision of it. A row the server refuses
// stays in the outbox with the server's reason, is tried again by the next sync, and never holds
// back the rows after it; a server that fails (the connection, a deadline) ends the sync and
// every row not yet sent waits.
#pragma once

#include <string>
#include <vector>

#include "history/history_store.h"
#include "history/sqlite_history.h"

namespace corva::history {

struct SyncReport {
  int sent = 0;
  struct Refusal {
    std::string runId;
    std::string reason;
  };
  std::vector<Refusal> refused;  // this sync's refusals, in the order the rows were sent
};

// Sends the outbox of `local` to `server`. False with the reason in `why` when the server or the
// local file failed (what was sent stays sent); refusals alone are not a failure.
bool SyncOutbox(SqliteHistory& local, HistoryStore& server, SyncReport* report, std::string* why);
// The same, counting only the rows sent.
bool SyncOutbox(SqliteHistory& local, HistoryStore& server, int* sent, std::string* why);

// Whether the server's error for one row's statement is about that row rather than the
// connection or the server as a whole: `sqlState` the error's SQLSTATE (empty when the client
// made the error itself), `connectionOk` whether the connection is still up.
bool IsRowRefusal(const std::string& sqlState, bool connectionOk);

}  // namespace corva::history
