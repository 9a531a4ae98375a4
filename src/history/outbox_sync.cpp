#include "history/outbox_sync.h"

namespace corva::history {

bool IsRowRefusal(const std::string& sqlState, bool connectionOk) {
  if (!connectionOk || sqlState.size() != 5) return false;
  const std::string kind = sqlState.substr(0, 2);
  // The connection (08), the server going down or a cancelled statement (57: a deadline), the
  // server out of room or connections (53), a transaction to try again (40), a lock not had in
  // time (55P03): none of them is the row's fault.
  if (kind == "08" || kind == "57" || kind == "53" || kind == "40" || sqlState == "55P03") return false;
  return true;
}

bool SyncOutbox(SqliteHistory& local, HistoryStore& server, SyncReport* report, std::string* why) {
  SyncReport done;
  bool ok = true;
  std::optional<SqliteHistory::Unsent> last;
  for (;;) {
    auto batch = local.UnsentRuns(200, last ? &*last : nullptr);
    if (!batch) {
      if (why) *why = local.LastError();
      ok = false;
      break;
    }
    if (batch->empty()) break;
    std::vector<SqliteHistory::Unsent> sent;
    bool failed = false;
    for (const SqliteHistory::Unsent& row : *batch) {
      const PutResult result = server.PutRow(row.record);
      if (result == PutResult::Failed) {
        failed = true;
        break;
      }
      if (result == PutResult::Refused) {
        // Kept with the reason; the rows after it still go.
        done.refused.push_back({row.record.runId, server.LastError()});
        local.MarkRefused(row, server.LastError());
        continue;
      }
      sent.push_back(row);
    }
    if (!sent.empty() && !local.MarkSent(sent)) {
      if (why) *why = local.LastError();
      ok = false;
      break;
    }
    done.sent += static_cast<int>(sent.size());
    if (failed) {
      if (why) *why = server.LastError();
      ok = false;
      break;
    }
    last = batch->back();
  }
  if (report) *report = std::move(done);
  return ok;
}

bool SyncOutbox(SqliteHistory& local, HistoryStore& server, int* sent, std::string* why) {
  SyncReport report;
  const bool ok = SyncOutbox(local, server, &report, why);
  if (sent) *sent = report.sent;
  return ok;
}

}  // namespace corva::history
