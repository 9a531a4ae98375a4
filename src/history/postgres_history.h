// The history on a PostgreSQL server shared by many stations, through libpq. The tables are made
// on the first connection (the account needs only the right to create tables in its database)
// and grow as the SQLite file's do. Every value is a bound parameter; no message shows a password.
#pragma once

#include <memory>
#include <string>

#include "history/history_store.h"
#include "history/sqlite_history.h"

struct pg_conn;

namespace corva::history {

class PostgresHistory final : public HistoryStore {
 public:
  // Connects to `url` (postgresql://user:password@host:port/db, or a key=value text), waiting at
  // most `connectTimeoutSeconds`. Null with the reason (password masked) in `why`.
  static std::unique_ptr<PostgresHistory> Open(const std::string& url, int connectTimeoutSeconds, std::string* why);
  ~PostgresHistory() override;

  bool Put(const RunRecord& record) override;
  std::optional<std::vector<RunRecord>> Runs(const RunFilter& filter) override;
  std::optional<std::vector<RunRecord>> Docks(const std::optional<std::string>& notStack) override;
  long long Prune(const std::string& before) override;
  std::string LastError() const override { return error_; }

 private:
  explicit PostgresHistory(pg_conn* conn) : conn_(conn) {}
  bool Exec(const std::string& sql);
  std::optional<std::vector<RunRecord>> Select(const Query& query);
  bool Fail(const std::string& what);

  pg_conn* conn_ = nullptr;
  std::string error_;
};

// Sends the runs of the local file's outbox to the server, oldest first, and takes each out of
// the outbox once the server has it. Sending a run twice is harmless (rows are keyed by run_id).
// The count sent; false with the reason when the server failed (what was sent stays sent).
bool SyncOutbox(SqliteHistory& local, HistoryStore& server, int* sent, std::string* why);

}  // namespace corva::history
